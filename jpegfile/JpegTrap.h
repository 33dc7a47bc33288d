#pragma once

#include <csetjmp>
#include <cstddef>
#include <cstdint>
#include <cstdio>

#include <jpeglib.h>

// What every libjpeg session of this layer shares: the error manager that turns libjpeg's fatal
// errors into a longjmp to the one setjmp of the C-style function that made the failing call
// sequence, and keeps its warnings silent; and the source that reads a stream (the signature bytes a
// caller took given back first) with a budget on the bytes before the first scan. Such functions
// hold no C++ object with a destructor, since a longjmp skips them. Only jpegfile includes this.

namespace rastero {

constexpr size_t SourceBufferBytes = 64 * 1024;

struct Trap {
    jpeg_error_mgr manager;  // first, so libjpeg's pointer to it is a pointer to the trap
    std::jmp_buf jump;
    const char* ownReason;  // a refusal of ours, instead of libjpeg's message
    int systemError;
    int warnings;
    bool endedEarly;
    char message[JMSG_LENGTH_MAX];
    char firstWarning[JMSG_LENGTH_MAX];
};

struct Source {
    jpeg_source_mgr manager;  // first, as above
    std::FILE* file;
    JOCTET* buffer;
    int64_t bytesRead;
    int64_t budget;  // bytes that may be read before the budget is lifted
    size_t signatureRead;  // bytes of the signature a caller read before handing the stream on
};

Trap* TrapOf(j_common_ptr info);
[[noreturn]] void ErrorExit(j_common_ptr info);
// Fails the session with a refusal of ours instead of libjpeg's message.
[[noreturn]] void Refuse(j_common_ptr info, const char* reason);
void InitTrap(Trap& trap);
// Reads `file` through `source` (its buffer from the session's permanent pool), the budget that of
// the headers until the caller lifts it.
void AttachSource(j_decompress_ptr info, Source& source, std::FILE* file, size_t signatureRead);
// Refuses a progressive file past the scan limit; set as a session's progress monitor.
void MonitorScans(j_common_ptr info);
// The most memory a session's pools may take.
long MemoryLimit();

}  // namespace rastero
