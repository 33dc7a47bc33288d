#include "cli/PixelateCommand.h"

#include <cerrno>
#include <cstdint>
#include <filesystem>
#include <string>
#include <system_error>
#include <vector>

#include "cli/Diagnosis.h"
#include "cli/Resume.h"
#include "cli/StandardStreams.h"
#include <rastero/BmpImage.h>
#include "ops/FileMosaic.h"
#include "ops/Regions.h"
#include "platform/FileReplace.h"
#include <rastero/Pixelate.h>

namespace rastero::cli {

namespace {

PaintedArea AreaOf(const Region& region, int32_t width, int32_t height) {
    const Rectangle& r = region.rectangle;
    if (region.shape == Shape::Box) return BoxArea(width, height, r.left, r.top, r.right, r.bottom);
    // A filled rectangle covers what its blocks would cover.
    return MosaicArea(width, height, r.left, r.top, r.right, r.bottom, region.cell);
}

std::string AreaText(const PaintedArea& area) {
    return std::to_string(area.Width()) + "x" + std::to_string(area.Height()) + "+" +
           std::to_string(area.left) + "+" + std::to_string(area.top);
}

std::string ShapeName(const Region& region) { return region.shape == Shape::Box ? "box" : "rectangle"; }

// Why a region paints nothing in a width x height picture.
std::string WhyNothing(const Region& region, int32_t width, int32_t height) {
    const Rectangle& r = region.rectangle;
    const std::string name = "the " + ShapeName(region) + " " + RegionText(region);
    if (region.shape == Shape::Rectangle && (r.right <= r.left || r.bottom <= r.top)) {
        return name + " is empty (RIGHT must be above LEFT and BOTTOM above TOP)";
    }
    return name + " lies outside the " + std::to_string(width) + " x " + std::to_string(height) + " picture";
}

// A job in place puts the new file under the one name it was given; any other name of the old
// file (a hard link) goes on showing the picture unpainted.
std::string OtherNamesProblem(const PixelateJob& job) {
    if (!IsSameFile(job.input.c_str(), job.output.c_str())) return "";
    std::error_code error;
    const uintmax_t links = std::filesystem::hard_link_count(job.output, error);
    if (error || links < 2) return "";
    const uintmax_t others = links - 1;
    return "the file has " + std::to_string(others) +
           (others == 1 ? " other name (a hard link), which keeps" : " other names (hard links), which keep") +
           " the unpainted picture: only this name gets the new file";
}

// What a job learns about its picture before painting: the warnings it must give, and what each
// region paints.
struct Review {
    std::vector<std::string> warnings;
    std::vector<PaintedArea> areas;
};

Review ReviewJob(const PixelateJob& job, int32_t width, int32_t height, const LoadReport& report) {
    Review review;
    for (const std::string& warning : {MissingText(report.missing), MaskText(report)}) {
        if (!warning.empty()) review.warnings.push_back(warning);
    }
    if (const std::string otherNames = OtherNamesProblem(job); !otherNames.empty()) {
        review.warnings.push_back(otherNames);
    }
    for (const Region& region : job.regions) {
        review.areas.push_back(AreaOf(region, width, height));
        if (review.areas.back().Empty()) {
            review.warnings.push_back("nothing was painted: " + WhyNothing(region, width, height));
        }
    }
    return review;
}

// Tells the warnings; true when the job may go on to write.
bool Judge(const PixelateJob& job, const Review& review, const Conduct& conduct, std::ostream& errors,
           size_t& warnings) {
    warnings += review.warnings.size();
    if (!conduct.quiet || conduct.strict) {
        for (const std::string& warning : review.warnings) {
            errors << "rastero: warning: " << Quoted(job.input) << ": " << warning << "\n";
        }
    }
    if (!conduct.strict || review.warnings.empty()) return true;
    errors << "rastero: " << Quoted(job.output) << " not written: --strict turns warnings into failures\n";
    return false;
}

void TellPainted(const PixelateJob& job, const Review& review, const Conduct& conduct, std::ostream& errors) {
    if (!conduct.verbose || conduct.quiet) return;
    errors << "rastero: " << Quoted(job.input) << " -> " << Quoted(job.output) << ":";
    for (size_t i = 0; i < job.regions.size(); ++i) {
        const Region& region = job.regions[i];
        errors << (i == 0 ? " " : "; ") << ShapeName(region) << " " << RegionText(region) << " ";
        if (review.areas[i].Empty()) {
            errors << "painted nothing";
            continue;
        }
        errors << "painted " << AreaText(review.areas[i]) << " ("
               << review.areas[i].Width() * review.areas[i].Height() << " pixels) ";
        if (region.fill) {
            static const char digits[] = "0123456789abcdef";
            const BmpPixel& c = region.color;
            errors << "in #" << digits[c.red >> 4] << digits[c.red & 15] << digits[c.green >> 4]
                   << digits[c.green & 15] << digits[c.blue >> 4] << digits[c.blue & 15];
        } else {
            errors << "in blocks, cell " << region.cell;
        }
    }
    errors << "\n";
}

void Paint(BmpImage& image, const Region& region, const PaintedArea& area) {
    const Rectangle& r = region.rectangle;
    if (region.fill) {
        FillArea(image, area, region.color);
    } else if (region.shape == Shape::Box) {
        PixelateBox(image, r.left, r.top, r.right, r.bottom, region.cell);
    } else {
        PixelateBlocksWithStride(image, r.left, r.top, r.right, r.bottom, region.cell);
    }
}

// The output exists and --no-clobber keeps it.
ExitStatus Kept(const std::string& output, const Conduct& conduct, std::ostream& errors, JobAccount* account) {
    TellKept(output, conduct.quiet, errors);
    if (account) account->kept = true;
    return ExitStatus::Success;
}

// Later regions sample what earlier ones painted, like calls one after another, so several
// regions need the whole picture in memory. So do the standard streams, read and written once.
// `jobRecord` (null for none) goes with a file written.
ExitStatus PixelateInMemory(const PixelateJob& job, bool standardStreams, const char* jobRecord, const Conduct& conduct,
                            std::ostream& errors, size_t& warnings, JobAccount* account) {
    BmpImage image;
    LoadReport report;
    const bool loaded = standardStreams ? LoadInputOrTell(image, job.input, errors, report)
                                        : LoadOrTell(image, job.input, errors, report);
    if (!loaded) return ExitStatus::LoadFailed;
    const Review review = ReviewJob(job, image.GetWidth(), image.GetHeight(), report);
    if (!Judge(job, review, conduct, errors, warnings)) return ExitStatus::StrictWarning;
    for (size_t i = 0; i < job.regions.size(); ++i) Paint(image, job.regions[i], review.areas[i]);
    const SaveOutcome saved = standardStreams
                                  ? SaveOutputOrTell(image, job.output, errors, conduct.ForExisting())
                                  : SaveOrTell(image, job.output, errors, conduct.ForExisting(), jobRecord);
    if (saved == SaveOutcome::Kept) return Kept(job.output, conduct, errors, account);
    if (saved == SaveOutcome::Failed) return ExitStatus::WriteFailed;
    TellPainted(job, review, conduct, errors);
    if (account) account->painted = review.areas;
    return ExitStatus::Success;
}

bool Exists(const std::string& path) {
    std::error_code error;
    return std::filesystem::exists(std::filesystem::symlink_status(path, error));
}

}  // namespace

ExitStatus PixelateFile(const PixelateJob& job, const Conduct& conduct, std::ostream& errors,
                        size_t& warnings, JobAccount* account) {
    // Checked first, so that no work is done for nothing; the write itself keeps a file that
    // appears meanwhile.
    if (conduct.noClobber && Exists(job.output)) return Kept(job.output, conduct, errors, account);
    // Only the module's own job, one rectangle in blocks, is streamed: its bytes are the module's.
    const bool moduleJob = job.regions.size() == 1 && job.regions.front().shape == Shape::Rectangle &&
                           !job.regions.front().fill;
    // Taken before the input is read, so that a change while it is read voids the record.
    const std::string record = JobRecordText(job);
    const char* jobRecord = record.empty() ? nullptr : record.c_str();
    // An input that can be read only once is read by the load, which keeps what a diagnosis needs.
    if (!moduleJob || IsReadOnce(job.input)) {
        return PixelateInMemory(job, false, jobRecord, conduct, errors, warnings, account);
    }
    FileMosaic mosaic;
    // What the module's path refuses may be a variant that the wider reader loads.
    if (!mosaic.Open(job.input.c_str(), FileMosaic::Reading::Tool)) {
        // An input that could not be opened is told why by the load that tries it again.
        if (mosaic.Report().refusal == LoadRefusal::CannotOpen) {
            return PixelateInMemory(job, false, jobRecord, conduct, errors, warnings, account);
        }
        TellLoadFailed(job.input, mosaic.Report(), errors);
        return ExitStatus::LoadFailed;
    }
    const Review review = ReviewJob(job, mosaic.Width(), mosaic.Height(), mosaic.Report());
    if (!Judge(job, review, conduct, errors, warnings)) return ExitStatus::StrictWarning;
    const Region& region = job.regions.front();
    const Rectangle& r = region.rectangle;
    errno = 0;
    if (mosaic.Write(job.output.c_str(), r.left, r.top, r.right, r.bottom, region.cell, conduct.ForExisting(),
                     jobRecord)) {
        TellPainted(job, review, conduct, errors);
        if (account) account->painted = review.areas;
        return ExitStatus::Success;
    }
    const int systemError = errno;
    if (mosaic.InputFailed()) {
        errors << "rastero: cannot load " << Quoted(job.input) << ": it changed while it was read, or there "
                  "is not enough memory\n";
        return ExitStatus::LoadFailed;
    }
    if (conduct.noClobber && systemError == EEXIST) return Kept(job.output, conduct, errors, account);
    TellWriteFailed(job.output, systemError, errors);
    return ExitStatus::WriteFailed;
}

ExitStatus PixelateCommand(const PixelateJob& job, const Conduct& conduct, std::ostream& errors, size_t& warnings) {
    if (!IsStandardStream(job.input) && !IsStandardStream(job.output)) {
        return PixelateFile(job, conduct, errors, warnings);
    }
    if (IsStandardStream(job.output)) {
        if (!StandardOutputTakesPicture(errors)) return ExitStatus::WriteFailed;
    } else if (conduct.noClobber && Exists(job.output)) {
        return Kept(job.output, conduct, errors, nullptr);
    }
    return PixelateInMemory(job, true, nullptr, conduct, errors, warnings, nullptr);
}

}  // namespace rastero::cli
