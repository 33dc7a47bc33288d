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

JpegRedactionOutcome RedactJpegStream(std::FILE*, std::FILE*, const std::vector<Region>&,
                                      const JpegRedactionOptions&) {
    return RedactJpegFile(nullptr, nullptr, {}, JpegRedactionOptions{});
}

JpegFileInfo InspectJpegFile(std::FILE*, size_t) {
    JpegFileInfo info;
    info.reason = Unsupported;
    return info;
}

}  // namespace rastero
