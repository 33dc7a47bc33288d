/*
 * Runs one rescale job. It refuses early when standard output cannot take a picture or
 * --no-clobber finds the output, then loads the input and turns a "WxH" request into a plain W or
 * H one against the loaded size. It checks the result against the size limits, rescales in place
 * and saves. Each failure is told on `errors` and returns its own ExitStatus.
 */
#include "cli/RescaleCommand.h"

#include <filesystem>
#include <system_error>

#include "cli/Diagnosis.h"
#include "cli/StandardStreams.h"
#include <rastero/BmpImage.h>
#include <rastero/Rescale.h>

namespace rastero::cli {

namespace {

// "WxH" goes through the W mode when the proportional height fits, else through the H mode.
RescaleJob Resolved(const BmpImage& image, const RescaleJob& job) {
    RescaleJob resolved = job;
    RescaledSize size{0, 0};
    // A fitHeight above 0 marks a WxH request. A width of 800 whose proportional height comes to
    // 600, against a fitHeight of 500, becomes H mode at 500; a W size that cannot be computed
    // also falls back to H.
    if (job.fitHeight > 0 &&
        (!ComputeRescaledSize(image.GetWidth(), image.GetHeight(), 'W', job.size, size) ||
         size.height > job.fitHeight)) {
        resolved.mode = 'H';
        resolved.size = job.fitHeight;
    }
    // Cleared so that the resolved job reads as a plain single-mode request.
    resolved.fitHeight = 0;
    return resolved;
}

bool FitsAnImage(const BmpImage& image, const RescaleJob& job) {
    RescaledSize size{0, 0};
    return ComputeRescaledSize(image.GetWidth(), image.GetHeight(), job.mode, job.size, size) &&
           size.width <= MaxRescaledWidth;
}

}  // namespace

ExitStatus RescaleFile(const RescaleJob& asked, const Conduct& conduct, std::ostream& errors) {
    // Filled only by the existence check below and otherwise ignored: a status that cannot be read
    // counts as no file.
    std::error_code error;
    if (IsStandardStream(asked.output) && !StandardOutputTakesPicture(errors)) return ExitStatus::WriteFailed;
    // Checked first, so that no work is done for nothing; the write itself keeps a file that
    // appears meanwhile.
    if (!IsStandardStream(asked.output) && conduct.noClobber &&
        std::filesystem::exists(std::filesystem::symlink_status(asked.output, error))) {
        TellKept(asked.output, conduct.quiet, errors);
        return ExitStatus::Success;
    }
    BmpImage image;
    LoadOutcome found;
    if (!LoadInputOrTell(image, asked.input, errors, found)) return ExitStatus::LoadFailed;
    // Needs the loaded image, since the fit depends on its width and height.
    const RescaleJob job = Resolved(image, asked);
    if (!FitsAnImage(image, job)) {
        errors << "rastero: cannot rescale " << Shown(job.input) << ": the requested size is too "
               << "large (a result has at most " << MaxPixelCount << " pixels and "
               << MaxRescaledWidth << " columns)\n";
        return ExitStatus::TooLarge;
    }
    // The image is rescaled in place, so the verbose report below shows the new size.
    if (!RescaleImage(image, job.mode, job.size)) {
        errors << "rastero: cannot rescale " << Shown(job.input) << ": not enough memory\n";
        return ExitStatus::LoadFailed;
    }
    switch (SaveOutputOrTell(image, job.output, errors, conduct.ForExisting())) {
    case SaveOutcome::Saved:
        break;
    // The output appeared after the early check and the save left it alone; this is still a
    // success.
    case SaveOutcome::Kept:
        TellKept(job.output, conduct.quiet, errors);
        return ExitStatus::Success;
    case SaveOutcome::Failed:
        return ExitStatus::WriteFailed;
    }
    if (conduct.verbose && !conduct.quiet) {
        errors << "rastero: " << Shown(job.input) << " -> " << Shown(job.output, "standard output") << ": "
               << image.GetWidth() << " x " << image.GetHeight() << "\n";
    }
    return ExitStatus::Success;
}

}  // namespace rastero::cli
