// The JPEG entries of a build configured without libjpeg: every JPEG file is refused, saying why.

#include "ops/JpegRedaction.h"

namespace rastero {

namespace {
constexpr char Unsupported[] = "this build of rastero has no JPEG support (libjpeg was not found when it was built)";
}

bool JpegSupported() { return false; }

JpegRedactionOutcome RedactJpegFile(std::FILE*, const char*, const std::vector<Region>&, const JpegRedactionOptions&) {
    JpegRedactionOutcome outcome;
    outcome.end = JpegRedactionEnd::CannotLoad;
    outcome.reason = Unsupported;
    return outcome;
}

JpegFileInfo InspectJpegFile(std::FILE*) {
    JpegFileInfo info;
    info.reason = Unsupported;
    return info;
}

}  // namespace rastero
