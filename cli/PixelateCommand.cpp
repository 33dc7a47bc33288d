#include "cli/PixelateCommand.h"

#include <cerrno>

#include "cli/Diagnosis.h"
#include "cli/StandardStreams.h"
#include <rastero/BmpImage.h>
#include "ops/FileMosaic.h"
#include <rastero/Pixelate.h>

namespace rastero::cli {

namespace {

// Later rectangles sample what earlier ones painted, like calls one after another, so several
// rectangles need the whole picture in memory. So do the standard streams, read and written once.
ExitStatus PixelateInMemory(const PixelateJob& job, bool standardStreams, std::ostream& errors) {
    BmpImage image;
    const bool loaded = standardStreams ? LoadInputOrTell(image, job.input, errors)
                                        : LoadOrTell(image, job.input, errors);
    if (!loaded) return ExitStatus::LoadFailed;
    for (const Rectangle& r : job.rectangles) {
        PixelateBlocksWithStride(image, r.left, r.top, r.right, r.bottom, job.cell);
    }
    const bool saved = standardStreams ? SaveOutputOrTell(image, job.output, errors)
                                       : SaveOrTell(image, job.output, errors);
    if (!saved) return ExitStatus::WriteFailed;
    return ExitStatus::Success;
}

}  // namespace

ExitStatus PixelateFile(const PixelateJob& job, std::ostream& errors) {
    // An input that can be read only once is read by the load, which keeps what a diagnosis needs.
    if (job.rectangles.size() != 1 || IsReadOnce(job.input)) return PixelateInMemory(job, false, errors);
    FileMosaic mosaic;
    if (!mosaic.Open(job.input.c_str())) {
        TellLoadFailed(job.input, errors);
        return ExitStatus::LoadFailed;
    }
    const Rectangle& r = job.rectangles.front();
    errno = 0;
    if (mosaic.Write(job.output.c_str(), r.left, r.top, r.right, r.bottom, job.cell)) return ExitStatus::Success;
    const int systemError = errno;
    if (mosaic.InputFailed()) {
        errors << "rastero: cannot load " << Quoted(job.input) << ": it changed while it was read, or there "
                  "is not enough memory\n";
        return ExitStatus::LoadFailed;
    }
    TellWriteFailed(job.output, systemError, errors);
    return ExitStatus::WriteFailed;
}

ExitStatus PixelateCommand(const PixelateJob& job, std::ostream& errors) {
    if (!IsStandardStream(job.input) && !IsStandardStream(job.output)) return PixelateFile(job, errors);
    if (IsStandardStream(job.output) && !StandardOutputTakesPicture(errors)) return ExitStatus::WriteFailed;
    return PixelateInMemory(job, true, errors);
}

}  // namespace rastero::cli
