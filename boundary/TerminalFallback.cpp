#if defined(_WIN32)
#include <fcntl.h>
#include <io.h>
#endif

#include "boundary/Terminal.h"

namespace rastero {

// Without a way to ask, output is treated as going to a file: no progress line.
bool IsTerminal(std::FILE*) { return false; }

bool MakeBinary(std::FILE* stream) {
    if (stream == nullptr) return false;
#if defined(_WIN32)
    // The C runtime opens the standard streams in text mode.
    return _setmode(_fileno(stream), _O_BINARY) != -1;
#else
    return true;
#endif
}

}  // namespace rastero
