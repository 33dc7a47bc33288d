#include "cli/RescaleCommand.h"

#include "cli/Diagnosis.h"
#include "cli/StandardStreams.h"
#include <rastero/BmpImage.h>
#include <rastero/Rescale.h>

namespace rastero::cli {

namespace {

bool FitsAnImage(const BmpImage& image, const RescaleJob& job) {
    RescaledSize size{0, 0};
    return ComputeRescaledSize(image.GetWidth(), image.GetHeight(), job.mode, job.size, size) &&
           size.width <= MaxRescaledWidth;
}

}  // namespace

ExitStatus RescaleFile(const RescaleJob& job, std::ostream& errors) {
    if (IsStandardStream(job.output) && !StandardOutputTakesPicture(errors)) return ExitStatus::WriteFailed;
    BmpImage image;
    if (!LoadInputOrTell(image, job.input, errors)) return ExitStatus::LoadFailed;
    if (!FitsAnImage(image, job)) {
        errors << "rastero: cannot rescale " << Shown(job.input) << ": the requested size is too "
               << "large (a result has at most " << MaxPixelCount << " pixels and "
               << MaxRescaledWidth << " columns)\n";
        return ExitStatus::TooLarge;
    }
    if (!RescaleImage(image, job.mode, job.size)) {
        errors << "rastero: cannot rescale " << Shown(job.input) << ": not enough memory\n";
        return ExitStatus::LoadFailed;
    }
    if (!SaveOutputOrTell(image, job.output, errors)) return ExitStatus::WriteFailed;
    return ExitStatus::Success;
}

}  // namespace rastero::cli
