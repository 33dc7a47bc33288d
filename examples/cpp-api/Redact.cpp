// A small program on the C++ API: hides a face in blocks and a licence plate under black, as
//   rastero pixelate INPUT OUTPUT --box 100x100+137+55 --fill black --box 88x44+22+338
// does, and says what the load found.
// Usage: redact INPUT OUTPUT. Exits 0 when written, 1 when the input cannot be loaded, 3 when the
// output cannot be written.
#include <cstdio>
#include <cstring>
#include <vector>

#include <rastero/rastero.h>

int main(int argc, char** argv) {
    if (argc != 3) {
        std::fprintf(stderr, "usage: redact INPUT OUTPUT\n");
        return 2;
    }
    const std::vector<rastero::RedactionRegion> regions = {
        rastero::MosaicBox(137, 55, 100, 100),
        rastero::FilledBox(22, 338, 88, 44, rastero::BmpPixel{0, 0, 0, 0}),
    };
    const rastero::RedactionResult result = rastero::RedactBmpFile(argv[1], argv[2], regions);
    if (result.status == rastero::RedactionStatus::CannotLoad) {
        std::fprintf(stderr, "redact: cannot load %s: %s\n", argv[1], rastero::LoadRefusalText(result.load.refusal));
        return 1;
    }
    if (!result.Written()) {
        std::fprintf(stderr, "redact: %s: %s (%s)\n", argv[2], rastero::RedactionStatusText(result.status),
                     result.systemError != 0 ? std::strerror(result.systemError) : "no system error");
        return 3;
    }
    if (result.load.missing.count > 0) {
        std::fprintf(stderr, "redact: %s ends early: %d of its %d rows are missing\n", argv[1],
                     static_cast<int>(result.load.missing.count), static_cast<int>(result.load.missing.height));
    }
    std::printf("%s: %d x %d, %s rows, written to %s\n", argv[1], static_cast<int>(result.width),
                static_cast<int>(result.height), rastero::StorageName(result.load.variant.storage), argv[2]);
    return 0;
}
