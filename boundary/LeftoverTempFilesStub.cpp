#include "boundary/FileReplace.h"

namespace rastero {

// Stands in until the replace keeps a record of its temporary files.
void RemoveLeftoverTempFiles() noexcept {}

}  // namespace rastero
