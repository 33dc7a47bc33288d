#include "cli/CopyCommand.h"

#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <string>
#include <system_error>
#include <vector>

#include "cli/Diagnosis.h"
#include "cli/Resume.h"
#include "platform/FileReplace.h"
#include "platform/Streams.h"

namespace rastero::cli {

namespace {

// bfSize is 32 bits wide, so no BMP file is longer; an input that goes on (a FIFO fed without end)
// is refused there instead of filling the disk.
constexpr uint64_t MaxCopiedBytes = uint64_t{1} << 32;

constexpr size_t CopyBlockBytes = 64 * 1024;

bool Exists(const std::string& path) {
    std::error_code error;
    return std::filesystem::exists(std::filesystem::symlink_status(path, error));
}

ExitStatus Kept(const std::string& output, const Conduct& conduct, std::ostream& errors, JobAccount* account) {
    TellKept(output, conduct.quiet, errors);
    if (account) account->kept = true;
    return ExitStatus::Success;
}

ExitStatus LoadFailed(const std::string& input, const std::string& reason, std::ostream& errors) {
    errors << "rastero: cannot load " << Quoted(input) << ": " << reason << "\n";
    return ExitStatus::LoadFailed;
}

enum class CopyEnd { Done, InputUnreadable, InputTooLong, WriteFailed };

// Writes the head already read, then the rest of `in`, to `out`; on WriteFailed errno says why.
CopyEnd CopyStream(const InputHead& head, std::FILE* in, std::FILE* out) {
    if (std::fwrite(head.bytes, 1, head.length, out) != head.length) return CopyEnd::WriteFailed;
    std::vector<uint8_t> block(CopyBlockBytes);
    uint64_t copied = head.length;
    for (;;) {
        const size_t length = ReadBlock(block.data(), block.size(), in);
        copied += length;
        if (copied > MaxCopiedBytes) return CopyEnd::InputTooLong;
        if (length > 0 && std::fwrite(block.data(), 1, length, out) != length) return CopyEnd::WriteFailed;
        if (length < block.size()) break;
    }
    return std::ferror(in) != 0 ? CopyEnd::InputUnreadable : CopyEnd::Done;
}

void TellCopied(const PixelateJob& job, const Conduct& conduct, bool inPlace, std::ostream& errors) {
    if (!conduct.verbose || conduct.quiet) return;
    if (inPlace) {
        errors << "rastero: " << Quoted(job.input) << " is its own output and has no region: it stays as it is\n";
    } else {
        errors << "rastero: " << Quoted(job.input) << " -> " << Quoted(job.output)
               << ": no region; copied unchanged\n";
    }
}

// The input, whose head is read, to the output through the writer, with `record` (when not empty).
ExitStatus WriteCopy(const PixelateJob& job, const std::string& record, const InputHead& head, std::FILE* in,
                     const Conduct& conduct, std::ostream& errors, JobAccount* account) {
    OutputFile out;
    errno = 0;
    if (out.Open(job.output.c_str(), conduct.ForExisting())) {
        out.RecordJob(record.empty() ? nullptr : record.c_str());
        const CopyEnd end = CopyStream(head, in, out.Stream());
        if (end == CopyEnd::InputUnreadable || end == CopyEnd::InputTooLong) {
            out.Abandon();
            return LoadFailed(job.input, end == CopyEnd::InputTooLong
                                             ? "it is longer than 4 GiB, more than a BMP file can be"
                                             : "it could not be read to its end", errors);
        }
        if (end == CopyEnd::Done && out.Commit()) {
            TellCopied(job, conduct, false, errors);
            return ExitStatus::Success;
        }
    }
    const int systemError = errno;
    out.Abandon();
    if (conduct.noClobber && systemError == EEXIST) return Kept(job.output, conduct, errors, account);
    TellWriteFailed(job.output, systemError, errors);
    return ExitStatus::WriteFailed;
}

}  // namespace

ExitStatus CopyUnchanged(const PixelateJob& job, const Conduct& conduct, std::ostream& errors, JobAccount* account) {
    if (conduct.noClobber && Exists(job.output)) return Kept(job.output, conduct, errors, account);
    const std::string pathProblem = PathProblem(job.input);
    if (!pathProblem.empty()) return LoadFailed(job.input, pathProblem, errors);
    // Taken before the input is read, so that a change while it is read voids the record.
    const std::string record = JobRecordText(job, conduct);
    // The input is opened once and its head judged from the same stream, so a FIFO is read once.
    const StreamGuard in(std::fopen(job.input.c_str(), "rb"));
    InputHead head;
    head.opened = in.Get() != nullptr;
    if (head.opened) head.length = ReadBlock(head.bytes, sizeof head.bytes, in.Get());
    const std::string headProblem = HeadProblem(head);
    if (!headProblem.empty()) return LoadFailed(job.input, headProblem, errors);
    if (IsSameFile(job.input.c_str(), job.output.c_str())) {
        TellCopied(job, conduct, true, errors);
        return ExitStatus::Success;
    }
    return WriteCopy(job, record, head, in.Get(), conduct, errors, account);
}

}  // namespace rastero::cli
