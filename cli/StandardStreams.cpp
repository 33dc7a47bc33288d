/*
 * Routes loading and saving so that the name "-" means standard input or output, and any other
 * name goes to the file load and save. Before standard input is loaded, it is refused when it is a
 * terminal or closed, its first byte is peeked and put back, and it is set to binary. A picture
 * for standard output is written to it directly in binary mode, and a failure is explained from
 * errno. Every refusal writes a line starting "rastero: " to the given errors stream.
 */
#include "cli/StandardStreams.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>

#include "cli/Diagnosis.h"
#include "ops/PictureFiles.h"
#include "platform/Terminal.h"

namespace rastero::cli {

namespace {

// Standard input is read once, by the load itself.
bool LoadStandardInputOrTell(BmpImage& image, std::ostream& errors, LoadOutcome& found, bool asModule) {
    // The check comes first, so a terminal or a closed stream is refused before the load reads
    // anything.
    return StandardInputGivesPicture(errors) &&
           LoadStreamOrTell(image, stdin, "standard input", errors, found, asModule);
}

std::string WhyStreamWriteFailed(int systemError) {
    // A file-size limit gets its own wording because the system text alone does not say which
    // limit was hit.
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

bool LoadInputOrTell(BmpImage& image, const std::string& input, std::ostream& errors, LoadOutcome& found,
                     bool asModule) {
    if (IsStandardStream(input)) return LoadStandardInputOrTell(image, errors, found, asModule);
    return LoadOrTell(image, input, errors, found, asModule);
}

bool StandardInputGivesPicture(std::ostream& errors) {
    const char* const said = "rastero: cannot load standard input: ";
    if (IsTerminal(stdin)) {
        errors << said << "it is a terminal; pipe a picture in, or redirect a file with < FILE\n";
        return false;
    }
    // A closed standard input fails its first read; an empty one only ends.
    const int first = std::getc(stdin);
    if (first == EOF && std::ferror(stdin)) {
        errors << said << "it is closed\n";
        return false;
    }
    // The peeked byte is pushed back so the load sees the stream from its start; an empty input
    // has nothing to push back and is left for the load to refuse.
    if (first != EOF) std::ungetc(first, stdin);
    MakeBinary(stdin);
    return true;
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
    // Cleared so that a failure that sets no system error reads as "a write failed" and not as a
    // stale error code.
    errno = 0;
    if (MakeBinary(stdout) && WritePicture(image, stdout)) return SaveOutcome::Saved;
    // Kept before anything is written to `errors`, which could change errno.
    const int systemError = errno;
    errors << "rastero: cannot write standard output: " << WhyStreamWriteFailed(systemError) << "\n";
    return SaveOutcome::Failed;
}

}  // namespace rastero::cli
