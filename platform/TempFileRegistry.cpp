#include "platform/TempFileRegistry.h"

#include <atomic>
#include <cstring>
#include <thread>

namespace rastero {

namespace {

// A batch runs a write per core at once; a few hundred slots leave room for any machine.
constexpr int SlotCount = 256;
// The writer's temporary names are short.
constexpr size_t NameBytes = 96;

// A name is made only while its slot is Naming; a removal waits for that to end.
enum SlotState : int { Free, Filling, Listed, Naming, Removing, Removed };

// How long a removal waits for a name being made: that is one system call on another thread. The
// naming thread may also be the one a handler interrupted, which never ends the call while the
// handler runs; the name is then removed without waiting longer.
constexpr long NamingPatience = 200000;

struct Slot {
    std::atomic<int> state{Free};
    intptr_t folder = -1;
    char name[NameBytes] = {};
};

// A handler must never wait for a lock that the thread it interrupted holds. 32-bit ARM Linux
// before ARMv6 reports its atomics as only sometimes lock-free: they go through the kernel's
// compare-and-swap helper, which is lock-free and safe in handlers as well.
#if !(defined(__arm__) && defined(__linux__))
static_assert(ATOMIC_INT_LOCK_FREE == 2, "signal handlers need lock-free atomics");
#endif

Slot slots[SlotCount];
std::atomic<bool> sealed{false};

void WaitWhileNaming(const Slot& slot) noexcept {
    for (long i = 0; i < NamingPatience && slot.state.load(std::memory_order_seq_cst) == Naming; ++i) {
        std::this_thread::yield();
    }
}

}  // namespace

int ListTempFile(intptr_t folder, const char* name) noexcept {
    const size_t length = std::strlen(name);
    if (length >= NameBytes) return -1;
    for (int i = 0; i < SlotCount; ++i) {
        int expected = Free;
        if (!slots[i].state.compare_exchange_strong(expected, Filling, std::memory_order_acquire)) continue;
        slots[i].folder = folder;
        std::memcpy(slots[i].name, name, length + 1);
        slots[i].state.store(Listed, std::memory_order_release);
        return i;
    }
    return -1;
}

void ForgetTempFile(int slot) noexcept {
    if (slot < 0 || slot >= SlotCount) return;
    int expected = Listed;
    if (!slots[slot].state.compare_exchange_strong(expected, Free, std::memory_order_acq_rel)) {
        // A handler on another thread is removing the file; it is done in a system call or two.
        while (slots[slot].state.load(std::memory_order_acquire) == Removing) std::this_thread::yield();
        slots[slot].state.store(Free, std::memory_order_release);
    }
}

bool BeginNaming(int slot) noexcept {
    if (slot < 0 || slot >= SlotCount) return !sealed.load(std::memory_order_seq_cst);
    int expected = Listed;
    if (!slots[slot].state.compare_exchange_strong(expected, Naming, std::memory_order_seq_cst)) return false;
    // Seen after Naming is published: a sealing removal either is seen here or sees Naming and waits.
    if (!sealed.load(std::memory_order_seq_cst)) return true;
    slots[slot].state.store(Listed, std::memory_order_seq_cst);
    return false;
}

void EndNaming(int slot) noexcept {
    if (slot < 0 || slot >= SlotCount) return;
    slots[slot].state.store(Listed, std::memory_order_seq_cst);
}

void SealTempFiles() noexcept { sealed.store(true, std::memory_order_seq_cst); }

void RemoveListedTempFiles(void (*remove)(intptr_t folder, const char* name) noexcept) noexcept {
    for (Slot& slot : slots) {
        WaitWhileNaming(slot);
        int expected = Listed;
        if (slot.state.compare_exchange_strong(expected, Removing, std::memory_order_seq_cst)) {
            remove(slot.folder, slot.name);
            slot.state.store(Removed, std::memory_order_release);
        } else if (expected == Naming) {
            // Its thread is held by the caller: the name may exist already, and no one else will remove it.
            remove(slot.folder, slot.name);
        }
    }
}

}  // namespace rastero
