#include "cli/PixelateCommand.h"

#include <cerrno>
#include <cstdlib>
#include <cstdint>
#include <filesystem>
#include <string>
#include <system_error>
#include <vector>

#include "cli/Diagnosis.h"
#include "cli/Resume.h"
#include "cli/StandardStreams.h"
#include "ops/Redaction.h"
#include "ops/RegionModel.h"
#include "ops/Regions.h"
#include "platform/Terminal.h"

namespace rastero::cli {

namespace {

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

// What a job learns about its picture before painting: the warnings it must give, what each
// region paints, and whether any paints at all.
struct Review {
    std::vector<std::string> warnings;
    // Each region as painted (grown, cut to the picture, its cell worked out), and its area.
    std::vector<Region> resolved;
    std::vector<PaintedArea> areas;
    bool painted = false;
    // Why the job may not write, Success when it may.
    ExitStatus verdict = ExitStatus::Success;
};

Review ReviewJob(const PixelateJob& job, const RedactionOutcome& outcome) {
    const int32_t width = outcome.width, height = outcome.height;
    Review review;
    review.painted = outcome.painted;
    for (const std::string& warning : {MissingText(outcome.Found().missing), MaskText(outcome.Found())}) {
        if (!warning.empty()) review.warnings.push_back(warning);
    }
    review.warnings.insert(review.warnings.end(), outcome.warnings.begin(), outcome.warnings.end());
    if (const std::string otherNames = OtherNamesProblem(job); !otherNames.empty()) {
        review.warnings.push_back(otherNames);
    }
    // A JPEG's or a PNG's redaction tells what each region painted (a JPEG's grown to its grid).
    const bool areasGiven = outcome.areas.size() == job.regions.size();
    for (size_t i = 0; i < job.regions.size(); ++i) {
        const Region& region = job.regions[i];
        review.resolved.push_back(Resolved(region, width, height));
        review.areas.push_back(areasGiven ? outcome.areas[i] : AreaOf(review.resolved.back(), width, height));
        if (review.areas.back().Empty()) {
            review.warnings.push_back("nothing was painted: " + WhyNothing(region, width, height));
        }
    }
    return review;
}

// A privacy tool that writes a picture it hid nothing in has failed open.
bool FailsClosed(const Review& review, const Conduct& conduct) {
    // The module's export writes such a picture, and --as-module writes what it writes.
    return !review.painted && !conduct.allowUnpainted && !conduct.asModule;
}

// Tells the warnings and decides whether the job may go on to write: Success when it may, else
// the job's failure, told.
ExitStatus Judge(const PixelateJob& job, const Review& review, const Conduct& conduct, std::ostream& errors,
                 size_t& warnings) {
    warnings += review.warnings.size();
    const bool failsClosed = FailsClosed(review, conduct);
    const bool failsStrict = conduct.strict && !review.warnings.empty();
    // A failure is explained by its warnings, even under --quiet.
    if (!conduct.quiet || failsClosed || failsStrict) {
        for (const std::string& warning : review.warnings) {
            errors << "rastero: warning: " << Quoted(job.input) << ": " << warning << "\n";
        }
    }
    if (failsClosed) {
        errors << "rastero: " << Quoted(job.output) << " not written: no region covers any pixel of the picture, "
                  "which would be written unhidden; check the regions against its size (--allow-unpainted "
                  "writes it anyway)\n";
        return ExitStatus::NothingPainted;
    }
    if (!failsStrict) return ExitStatus::Success;
    errors << "rastero: " << Quoted(job.output) << " not written: --strict turns warnings into failures\n";
    return ExitStatus::StrictWarning;
}

std::string ColourText(const BmpPixel& c) {
    static const char digits[] = "0123456789abcdef";
    return std::string{'#', digits[c.red >> 4], digits[c.red & 15], digits[c.green >> 4], digits[c.green & 15],
                       digits[c.blue >> 4], digits[c.blue & 15]};
}

// A fill the file could not hold in its colour was painted in the nearest it holds.
void TellNearestFills(const PixelateJob& job, const RedactionOutcome& outcome, const Conduct& conduct,
                      std::ostream& errors) {
    if (conduct.quiet) return;
    for (const NearestFill& fill : outcome.nearestFills) {
        const Region& region = job.regions[fill.region];
        errors << "rastero: note: " << Quoted(job.input) << ": the fill " << ColourText(region.color) << " of the "
               << ShapeName(region) << " " << RegionText(region) << " is painted " << ColourText(fill.held)
               << ", the nearest colour the file holds\n";
    }
}

// What a JPEG or PNG output does not keep of the job as asked, hiding no less for it.
void TellNotes(const std::string& shownInput, const RedactionOutcome& outcome, const Conduct& conduct,
               std::ostream& errors) {
    if (conduct.quiet) return;
    for (const std::string& note : outcome.notes) errors << "rastero: note: " << shownInput << ": " << note << "\n";
}

void TellPainted(const PixelateJob& job, const Review& review, const Conduct& conduct, std::ostream& errors) {
    if (!conduct.verbose || conduct.quiet) return;
    errors << "rastero: " << Quoted(job.input) << " -> " << Quoted(job.output) << ":";
    for (size_t i = 0; i < job.regions.size(); ++i) {
        const Region& region = job.regions[i];
        errors << (i == 0 ? " " : "; ") << ShapeName(region) << " " << RegionText(region) << " ";
        if (region.grow.amount > 0) errors << "grown by " << GrowthText(region.grow) << " ";
        if (review.areas[i].Empty()) {
            errors << "painted nothing";
            continue;
        }
        errors << "painted " << AreaText(review.areas[i]) << " ("
               << review.areas[i].Width() * review.areas[i].Height() << " pixels) ";
        if (region.fill) {
            errors << "in " << ColourText(region.color);
        } else {
            errors << "in blocks, cell " << review.resolved[i].cell << (region.mean ? ", mean colours" : "");
        }
    }
    errors << "\n";
}

// The output exists and --no-clobber keeps it.
ExitStatus Kept(const std::string& output, const Conduct& conduct, std::ostream& errors, JobAccount* account) {
    TellKept(output, conduct.quiet, errors);
    if (account) account->kept = true;
    return ExitStatus::Success;
}

// What the redaction's judge needs to tell a job's warnings, and what it learnt.
struct JobJudge {
    const PixelateJob& job;
    const Conduct& conduct;
    std::ostream& errors;
    size_t& warnings;
    Review review;

    static bool MayWrite(const RedactionOutcome& outcome, void* context) {
        JobJudge& judge = *static_cast<JobJudge*>(context);
        judge.review = ReviewJob(judge.job, outcome);
        judge.review.verdict = Judge(judge.job, judge.review, judge.conduct, judge.errors, judge.warnings);
        return judge.review.verdict == ExitStatus::Success;
    }
};

bool Exists(const std::string& path) {
    std::error_code error;
    return std::filesystem::exists(std::filesystem::symlink_status(path, error));
}

}  // namespace

namespace {

PictureOptions PictureOptionsOf(const PixelateJob& job, const Conduct& conduct, bool judgeFirst = false) {
    PictureOptions options;
    options.keepMetadata = conduct.keepMetadata || job.keepMetadata;
    options.displayed = conduct.displayed || job.displayed;
    options.judgeFirst = judgeFirst;
    return options;
}

OutputForm FormOf(const Conduct& conduct) {
    if (conduct.asModule) return OutputForm::ModuleExport;
    return conduct.rewrite ? OutputForm::Decoded : OutputForm::InputKept;
}

// A JPEG or PNG input refused: by the forms that write BMP files alone, or by its own reading.
void TellPictureRefused(const RedactionOutcome& outcome, const std::string& shownInput, const Conduct& conduct,
                        std::ostream& errors) {
    const std::string format = FormatName(outcome.format);
    if (conduct.asModule || conduct.rewrite) {
        const char* option = conduct.asModule ? "--as-module" : "--rewrite";
        errors << "rastero: cannot pixelate " << shownInput << " with " << option << ": it is a " << format
               << " file, and " << option << " writes BMP files alone (without it, the " << format
               << " file is redacted as a " << format << " file)\n";
        return;
    }
    errors << "rastero: cannot load " << shownInput << ": it is a " << format << " file that cannot be redacted: "
           << outcome.reason << "\n";
}

// A scratch file the job needed could not be made, written or read: told with the folder that
// holds scratch files, which the user may point elsewhere.
void TellScratchFailed(const std::string& shownInput, const RedactionOutcome& outcome, std::ostream& errors) {
    const char* named = std::getenv("TMPDIR");
    const std::string folder = named && *named ? named : "/tmp";
    errors << "rastero: cannot pixelate " << shownInput << ": its temporary file in " << Quoted(folder)
           << " failed: " << WhyWriteFailed(folder, outcome.systemError)
           << " (temporary files go to the folder TMPDIR names, /tmp without it)\n";
}

// Tells how a redaction of `shownInput` ended.
ExitStatus Finish(const PixelateJob& job, const std::string& shownInput, const RedactionOutcome& outcome,
                  const JobJudge& judge, const Conduct& conduct, std::ostream& errors, JobAccount* account) {
    switch (outcome.end) {
        case RedactionEnd::Written:
            TellNotes(shownInput, outcome, conduct, errors);
            TellNearestFills(job, outcome, conduct, errors);
            TellPainted(job, judge.review, conduct, errors);
            if (account) {
                account->format = FormatName(outcome.format);
                account->notes = outcome.notes;
                account->painted = judge.review.areas;
                account->resolved = judge.review.resolved;
            }
            return ExitStatus::Success;
        case RedactionEnd::CannotLoad:
            if (outcome.format != PictureFormat::Bmp) {
                TellPictureRefused(outcome, shownInput, conduct, errors);
            } else if (IsStandardStream(job.input)) {
                TellLoadFailedAs(shownInput, WhyLoadFailed(outcome.Found()), errors);
            } else if (outcome.Found().refusal == LoadRefusal::CannotOpen || !PathProblem(job.input).empty()) {
                // An input that could not be opened, or that is a folder (which opens as an empty
                // file), is told why by looking at its name.
                TellLoadFailed(job.input, errors);
            } else {
                TellLoadFailed(job.input, outcome.Found(), errors);
            }
            return ExitStatus::LoadFailed;
        case RedactionEnd::InputFailed:
            if (!outcome.reason.empty()) {
                errors << "rastero: cannot load " << shownInput << ": " << outcome.reason << "\n";
                return ExitStatus::LoadFailed;
            }
            errors << "rastero: cannot load " << shownInput << ": it changed while it was read, or there "
                      "is not enough memory\n";
            return ExitStatus::LoadFailed;
        case RedactionEnd::Held:
            return judge.review.verdict;
        case RedactionEnd::ScratchFailed:
            TellScratchFailed(shownInput, outcome, errors);
            return ExitStatus::WriteFailed;
        case RedactionEnd::OutputFailed:
            break;
    }
    if (IsStandardStream(job.output)) {
        TellStandardOutputFailed(outcome.systemError, errors);
        return ExitStatus::WriteFailed;
    }
    if (conduct.noClobber && outcome.systemError == EEXIST) return Kept(job.output, conduct, errors, account);
    TellWriteFailed(job.output, outcome.systemError, errors);
    return ExitStatus::WriteFailed;
}

// Standard input read once as it arrives, through the redaction, into a file.
ExitStatus PixelateStandardInput(const PixelateJob& job, const Conduct& conduct, std::ostream& errors,
                                 size_t& warnings) {
    if (!StandardInputGivesPicture(errors)) return ExitStatus::LoadFailed;
    JobJudge judge{job, conduct, errors, warnings, Review{}};
    const RedactionOutcome outcome = RedactStream(stdin, job.output.c_str(), job.regions, conduct.ForExisting(),
                                                  RedactionJudge{JobJudge::MayWrite, &judge}, nullptr, FormOf(conduct),
                                                  PictureOptionsOf(job, conduct));
    return Finish(job, "standard input", outcome, judge, conduct, errors, nullptr);
}

// Standard output written as the rows come, from a file or standard input; under --strict, where a
// warning must hold the output back, only once the picture is judged (written first to an unnamed
// temporary file for that).
ExitStatus PixelateIntoStandardOutput(const PixelateJob& job, const Conduct& conduct, std::ostream& errors,
                                      size_t& warnings) {
    const bool fromInput = IsStandardStream(job.input);
    if (fromInput && !StandardInputGivesPicture(errors)) return ExitStatus::LoadFailed;
    if (!MakeBinary(stdout)) {
        TellStandardOutputFailed(errno, errors);
        return ExitStatus::WriteFailed;
    }
    JobJudge judge{job, conduct, errors, warnings, Review{}};
    errno = 0;
    const RedactionOutcome outcome =
        RedactInto(fromInput ? nullptr : job.input.c_str(), fromInput ? stdin : nullptr, stdout, job.regions,
                   RedactionJudge{JobJudge::MayWrite, &judge}, FormOf(conduct),
                   PictureOptionsOf(job, conduct, conduct.strict));
    return Finish(job, fromInput ? "standard input" : Quoted(job.input), outcome, judge, conduct, errors, nullptr);
}

}  // namespace

ExitStatus PixelateFile(const PixelateJob& job, const Conduct& conduct, std::ostream& errors,
                        size_t& warnings, JobAccount* account) {
    // Checked first, so that no work is done for nothing; the write itself keeps a file that
    // appears meanwhile.
    if (conduct.noClobber && Exists(job.output)) return Kept(job.output, conduct, errors, account);
    // Taken before the input is read, so that a change while it is read voids the record.
    const std::string record = JobRecordText(job, conduct);
    JobJudge judge{job, conduct, errors, warnings, Review{}};
    const RedactionOutcome outcome =
        RedactFile(job.input.c_str(), job.output.c_str(), job.regions, conduct.ForExisting(),
                   RedactionJudge{JobJudge::MayWrite, &judge}, record.empty() ? nullptr : record.c_str(),
                   FormOf(conduct), PictureOptionsOf(job, conduct));
    return Finish(job, Quoted(job.input), outcome, judge, conduct, errors, account);
}

ExitStatus PixelateCommand(const PixelateJob& job, const Conduct& conduct, std::ostream& errors, size_t& warnings) {
    if (!IsStandardStream(job.input) && !IsStandardStream(job.output)) {
        return PixelateFile(job, conduct, errors, warnings);
    }
    if (IsStandardStream(job.output)) {
        if (!StandardOutputTakesPicture(errors)) return ExitStatus::WriteFailed;
        return PixelateIntoStandardOutput(job, conduct, errors, warnings);
    }
    if (conduct.noClobber && Exists(job.output)) return Kept(job.output, conduct, errors, nullptr);
    return PixelateStandardInput(job, conduct, errors, warnings);
}

}  // namespace rastero::cli
