#include <unistd.h>

#include "platform/Terminal.h"

namespace rastero {

bool IsTerminal(std::FILE* stream) { return stream != nullptr && isatty(fileno(stream)) == 1; }

// POSIX streams have no text mode.
bool MakeBinary(std::FILE* stream) { return stream != nullptr; }

}  // namespace rastero
