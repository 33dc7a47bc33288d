#include "platform/JobRecord.h"

namespace rastero {

// Without extended attributes no output carries a record, so every job is done again.
bool DescribeFileState(const char*, std::string&) { return false; }

bool ReadJobRecord(const char*, std::string&) { return false; }

}  // namespace rastero
