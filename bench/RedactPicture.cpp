// One region job on a JPEG or a PNG through the library's entry, as the formats bench times it
// against jpegtran and Pillow, without the tool around it. Prints the stored pixels it painted
// (for a JPEG, the region snapped to the MCU grid): "painted LEFT TOP RIGHT BOTTOM".
//
//   rastero_redact_picture INPUT OUTPUT LEFT TOP RIGHT BOTTOM CELL
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "ops/JpegRedaction.h"
#include "ops/PngRedaction.h"

namespace {

using rastero::PaintedArea;

int Painted(const PaintedArea& area) {
    std::printf("painted %lld %lld %lld %lld\n", static_cast<long long>(area.left), static_cast<long long>(area.top),
                static_cast<long long>(area.right), static_cast<long long>(area.bottom));
    return 0;
}

int Failed(const char* what, const std::string& reason) {
    std::fprintf(stderr, "%s: %s\n", what, reason.c_str());
    return 1;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 8) {
        std::fprintf(stderr, "usage: rastero_redact_picture INPUT OUTPUT LEFT TOP RIGHT BOTTOM CELL\n");
        return 2;
    }
    rastero::Region region;
    region.rectangle = {std::atoi(argv[3]), std::atoi(argv[4]), std::atoi(argv[5]), std::atoi(argv[6])};
    region.cell = std::atoi(argv[7]);
    std::FILE* input = std::fopen(argv[1], "rb");
    uint8_t head[8] = {};
    if (!input || std::fread(head, 1, sizeof head, input) != sizeof head || std::fseek(input, 0, SEEK_SET) != 0)
        return Failed(argv[1], "cannot be read");
    const std::vector<rastero::Region> regions = {region};
    int status = 1;
    if (rastero::LooksLikeJpeg(head, sizeof head)) {
        const rastero::JpegRedactionOutcome outcome = rastero::RedactJpegFile(input, argv[2], regions);
        status = outcome.Written() ? Painted(outcome.painted.at(0)) : Failed(argv[1], outcome.reason);
    } else if (rastero::IsPngFile(head, sizeof head)) {
        const rastero::PngRedactionOutcome outcome =
            rastero::RedactPngFile(input, argv[2], regions, rastero::PngRedactionOptions{});
        const PaintedArea area = rastero::AreaOf(region, static_cast<int32_t>(outcome.format.width),
                                                 static_cast<int32_t>(outcome.format.height));
        status = outcome.end == rastero::PngRedactionEnd::Written ? Painted(area) : Failed(argv[1], outcome.reason);
    } else {
        status = Failed(argv[1], "is neither a JPEG nor a PNG");
    }
    std::fclose(input);
    return status;
}
