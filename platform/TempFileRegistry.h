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

// Calls `remove` once for every listed file that no other call removes at the same time, and
// marks it removed. Async-signal-safe as long as `remove` is.
void RemoveListedTempFiles(void (*remove)(intptr_t folder, const char* name) noexcept) noexcept;

}  // namespace rastero
