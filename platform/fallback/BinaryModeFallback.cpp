#include "platform/Terminal.h"

namespace rastero {

// Without a text mode to leave, every stream is binary already.
bool MakeBinary(std::FILE* stream) { return stream != nullptr; }

}  // namespace rastero
