#pragma once

// The writer's half of platform/JobRecord.h.

namespace rastero {

// Records `job` with the open regular file `descriptor`, pinned to the file's state now. Best
// effort: a file left without its record is only ever worked on again.
void AttachJobRecord(int descriptor, const char* job) noexcept;

}  // namespace rastero
