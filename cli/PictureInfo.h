#pragma once

#include <cstddef>
#include <cstdio>
#include <ostream>
#include <string>

#include "cli/ExitStatus.h"
#include "ops/Redaction.h"

namespace rastero::cli {

// `info` for a JPEG or PNG file read from `input`, `signatureRead` bytes into it: its size, mode,
// sampling, orientation and the metadata it carries, as text or as one line of JSON.
ExitStatus ShowPictureInfo(const std::string& path, PictureFormat format, std::FILE* input, size_t signatureRead,
                           bool json, std::ostream& out, std::ostream& errors);

}  // namespace rastero::cli
