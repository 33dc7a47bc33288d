#include "cli/StandardStreams.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>

#include "bmpfile/BmpWriting.h"
#include "platform/ReplayedInput.h"
#include "platform/Terminal.h"
#include "cli/Diagnosis.h"

namespace rastero::cli {

namespace {

// Standard input is read once: the library loads it under another name while its first bytes
// stay here for the diagnosis.
bool LoadStandardInputOrTell(BmpImage& image, std::ostream& errors) {
    const char* const said = "rastero: cannot load standard input: ";
    if (!ReplayedInput::Supported()) {
        errors << said << "this system gives no way to read a picture from it; name the file\n";
        return false;
    }
    if (IsTerminal(stdin)) {
        errors << said << "it is a terminal; pipe a picture in, or redirect a file with < FILE\n";
        return false;
    }
    ReplayedInput input;
    InputHead head;
    if (!input.OpenStandardInput(sizeof head.bytes)) {
        errors << said << "it is closed\n";
        return false;
    }
    head.opened = true;
    head.length = input.HeadLength();
    std::copy(input.Head(), input.Head() + head.length, head.bytes);
    const char* replayed = input.Replay();
    // Read once, so through the wider reader, which gives LoadFile's image where LoadFile accepts.
    BmpVariant variant;
    const WideRefusal refusal = replayed ? LoadWideFile(image, replayed, &variant) : WideRefusal::CannotOpen;
    if (refusal == WideRefusal::None) return true;
    errors << said << WhyWideLoadFailed(refusal, variant, WhyLoadFailed(head)) << "\n";
    return false;
}

std::string WhyStreamWriteFailed(int systemError) {
    if (systemError == EFBIG) {
        return "it would be larger than the file system's size limit (the largest file the file "
               "system holds, or the limit set with ulimit -f)";
    }
    if (systemError != 0) return std::strerror(systemError);
    return "a write failed";
}

}  // namespace

bool IsStandardStream(const std::string& name) { return name == "-"; }

std::string Shown(const std::string& name, const char* stream) {
    return IsStandardStream(name) ? std::string(stream) : Quoted(name);
}

bool LoadInputOrTell(BmpImage& image, const std::string& input, std::ostream& errors) {
    if (IsStandardStream(input)) return LoadStandardInputOrTell(image, errors);
    return LoadOrTell(image, input, errors);
}

bool StandardOutputTakesPicture(std::ostream& errors) {
    if (!IsTerminal(stdout)) return true;
    errors << "rastero: will not write a picture to standard output: it is a terminal; redirect it "
              "with > FILE, or pipe it on\n";
    return false;
}

SaveOutcome SaveOutputOrTell(BmpImage& image, const std::string& output, std::ostream& errors,
                             ExistingOutput existing) {
    if (!IsStandardStream(output)) return SaveOrTell(image, output, errors, existing);
    errno = 0;
    if (MakeBinary(stdout) && WriteBmpStream(image, stdout)) return SaveOutcome::Saved;
    const int systemError = errno;
    errors << "rastero: cannot write standard output: " << WhyStreamWriteFailed(systemError) << "\n";
    return SaveOutcome::Failed;
}

}  // namespace rastero::cli
