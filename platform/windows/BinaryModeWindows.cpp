#include <fcntl.h>
#include <io.h>

#include "platform/Terminal.h"

namespace rastero {

// The C runtime opens the standard streams in text mode, which would turn every 0x0A byte of a
// picture into 0x0D 0x0A.
bool MakeBinary(std::FILE* stream) { return stream != nullptr && _setmode(_fileno(stream), _O_BINARY) != -1; }

}  // namespace rastero
