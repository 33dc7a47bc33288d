/*
 * Replaces every ordinary global operator new and delete with versions over malloc and free, and
 * lets a live AllocationProbe make chosen allocations fail. The probe's constructors arm state
 * shared at file level (a running count, a size limit, an index), Allocate checks it on each
 * request, and the destructor disarms it. One probe is meant to live at a time, since a second
 * would reset the count.
 */
#include "tests/support/AllocationProbe.h"

#include <cstdlib>
#include <new>

namespace {

bool armed = false;
std::size_t allocationCount = 0;
std::size_t failingSize = SIZE_MAX;
std::size_t failingIndex = SIZE_MAX;
bool failedOne = false;

void* Allocate(std::size_t size) noexcept {
    if (armed) {
        // The count rises even for requests that then fail, so an index names the same call on
        // each run.
        const std::size_t index = allocationCount++;
        // With a probe of 1024, a 4096-byte request fails and a 1023-byte one passes; with
        // Only{2}, the third request fails.
        if (size >= failingSize || index == failingIndex) {
            failedOne = true;
            return nullptr;
        }
    }
    // A zero-size new still gets a distinct non-null block, since malloc(0) may give null, which
    // would read as failure.
    return std::malloc(size == 0 ? 1 : size);
}

void* AllocateOrThrow(std::size_t size) {
    void* memory = Allocate(size);
    if (memory == nullptr) throw std::bad_alloc();
    return memory;
}

void Arm(std::size_t size, std::size_t index) {
    // The count restarts here, so index 0 is the first allocation made under this probe.
    allocationCount = 0;
    failingSize = size;
    failingIndex = index;
    failedOne = false;
    armed = true;
}

}  // namespace

namespace rastero {

AllocationProbe::AllocationProbe(std::size_t failFrom) { Arm(failFrom, SIZE_MAX); }

AllocationProbe::AllocationProbe(Only only) { Arm(SIZE_MAX, only.index); }

AllocationProbe::~AllocationProbe() {
    armed = false;
    failingSize = SIZE_MAX;
    failingIndex = SIZE_MAX;
}

std::size_t AllocationProbe::Count() const { return allocationCount; }

bool AllocationProbe::Failed() const { return failedOne; }

}  // namespace rastero

// Every ordinary form is replaced, and all go to malloc and free, so that memory taken by one
// form and returned by another (or by a sanitizer's own versions) always matches.
void* operator new(std::size_t size) { return AllocateOrThrow(size); }
void* operator new[](std::size_t size) { return AllocateOrThrow(size); }
void* operator new(std::size_t size, const std::nothrow_t&) noexcept { return Allocate(size); }
void* operator new[](std::size_t size, const std::nothrow_t&) noexcept { return Allocate(size); }
void operator delete(void* memory) noexcept { std::free(memory); }
void operator delete[](void* memory) noexcept { std::free(memory); }
void operator delete(void* memory, std::size_t) noexcept { std::free(memory); }
void operator delete[](void* memory, std::size_t) noexcept { std::free(memory); }
void operator delete(void* memory, const std::nothrow_t&) noexcept { std::free(memory); }
void operator delete[](void* memory, const std::nothrow_t&) noexcept { std::free(memory); }
