#pragma once

#include <cstdint>

// The named temporary files this process has made and not yet put in place or removed, kept so a
// signal handler can remove them. A fixed table of slots claimed and released with atomic
// operations: a handler may run in the middle of any of these calls, on any thread, and must
// neither allocate nor wait for a lock.

namespace rastero {

// Notes the file `name` in the folder `folder`, a descriptor (on Windows `folder` is the file's own
// handle, which is all its removal needs, and `name` is empty). The slot for ForgetTempFile, or -1
// when the table is full or the name too long: the file is then made unlisted, as a write must not
// fail for want of a slot.
int ListTempFile(intptr_t folder, const char* name) noexcept;

// Takes the file off the list once it is in place or removed (-1 is ignored). Waits for a handler
// on another thread that is removing it at that moment, so the folder can then be closed.
void ForgetTempFile(int slot) noexcept;

// Bracket the one system call that gives the listed file its name (creates it, or links an
// anonymous file). False when it must not be named: the files were sealed (see SealTempFiles) or a
// removal has taken the slot; EndNaming is then not called. For an unlisted file (slot -1) only
// the seal counts.
bool BeginNaming(int slot) noexcept;
void EndNaming(int slot) noexcept;

// From now on no temporary file is named: for a process about to end while other threads still
// write. Async-signal-safe; it cannot be undone.
void SealTempFiles() noexcept;

// Calls `remove` once for every listed file that no other call removes at the same time, and
// marks it removed. A file being named at that moment on another thread is waited for, so that
// the name it gets is removed too. Async-signal-safe as long as `remove` is.
void RemoveListedTempFiles(void (*remove)(intptr_t folder, const char* name) noexcept) noexcept;

}  // namespace rastero
