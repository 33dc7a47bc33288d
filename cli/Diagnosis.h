#pragma once

#include <cstdio>
#include <ostream>
#include <string>

#include "cli/Quoting.h"
#include "platform/FileReplace.h"
#include <rastero/BmpImage.h>
#include <rastero/HeaderReaders.h>
#include <rastero/Loading.h>

namespace rastero::cli {

// The first bytes of an input, read with one open: all that a diagnosis of it looks at, so that a
// FIFO or a pipe is never opened twice.
struct InputHead {
    bool opened = false;
    uint8_t bytes[BmpHeadersSize] = {};
    // Below BmpHeadersSize only when the input ended there.
    size_t length = 0;

    BmpFileHeader FileHeader() const;
    BmpInfoHeader InfoHeader() const;
    // Why the reader refuses a file that starts with these bytes, judged as it judges them.
    LoadRefusal Refusal() const;
};

// Opens the file once and reads its head.
InputHead ReadHead(const std::string& path);

// Why the name cannot serve as an input at all: nothing of that name exists, or it is a folder.
// Empty otherwise.
std::string PathProblem(const std::string& path);

// What the tool tells a user for each reason a header is refused, with the numbers of `head`;
// empty for None.
std::string RefusalMessage(LoadRefusal refusal, const InputHead& head);

// Why an input with this head cannot serve as a BMP input before its header fields are judged: it
// could not be opened, is empty, is not a BMP file or ends inside its headers. Empty when none of
// these.
std::string HeadProblem(const InputHead& head);

// Why the reader refuses an input with this head, HeadProblem's reasons included, in words a user
// can act on. Empty when it reads on.
std::string HeaderProblem(const InputHead& head);

// Why a load refused its input, from what the load found, in words a user can act on.
std::string WhyLoadFailed(const LoadOutcome& found);

// The reason a load of this file failed, in words a user can act on. The file is opened again.
std::string WhyLoadFailed(const std::string& path);
// The same for an input whose head was read before the load.
std::string WhyLoadFailed(const InputHead& head);

// The reason writing this file failed; `systemError` is errno as the failed write left it.
std::string WhyWriteFailed(const std::string& path, int systemError);

// Tells `errors` which file could not be loaded or written, and why.
void TellLoadFailed(const std::string& path, std::ostream& errors);
void TellLoadFailed(const std::string& path, const LoadOutcome& found, std::ostream& errors);
// The same for an input `shown` as given (a quoted name, "standard input").
void TellLoadFailedAs(const std::string& shown, const std::string& reason, std::ostream& errors);
void TellWriteFailed(const std::string& path, int systemError, std::ostream& errors);

// How a load read a 16-bit file's colour masks other than they mean (only the low 16 bits of each
// are read, and a channel keeps its top five bits unless it is one run of 1 to 4 bits), in words.
// Empty when it read them as meant, or the file has no masks.
std::string MaskText(const LoadOutcome& found);

// The rows a load found missing, in words; empty when none are.
std::string MissingText(const MissingRows& missing);

// Whether the input can be read only once (a FIFO, a pipe, a device) and is read that way here.
bool IsReadOnce(const std::string& path);

// Why the tool's wider reader refused a file: its own reasons for what only it looks at (embedded
// pictures, OS/2 Huffman, unknown headers, depths) and a lack of memory, `moduleReason` for the rest.
std::string WhyWideLoadFailed(LoadRefusal refusal, const BmpVariant& variant, const std::string& moduleReason);

// Loads `image` as the tool reads files (LoadFile's reading where it reads the file by its true
// layout, the wider one otherwise; LoadFile's alone `asModule`), opening the file once; `found`
// tells what the load found. On failure tells `errors` which file and why, and returns false.
bool LoadOrTell(BmpImage& image, const std::string& path, std::ostream& errors, LoadOutcome& found,
                bool asModule = false);

// The same from a stream that is open already and read from where it stands, once (standard
// input); `shown` names it in the messages.
bool LoadStreamOrTell(BmpImage& image, std::FILE* stream, const std::string& shown, std::ostream& errors,
                      LoadOutcome& found, bool asModule = false);

// How a save ended: written, an existing file kept (--no-clobber), or failed.
enum class SaveOutcome { Saved, Kept, Failed };

// Saves `image` to `path`, leaving a file there alone when `existing` says to keep it, with
// `jobRecord` (when given) recorded with the file. On failure tells `errors` which file and why; a
// file kept is the caller's to tell (TellKept).
SaveOutcome SaveOrTell(BmpImage& image, const std::string& path, std::ostream& errors,
                       ExistingOutput existing = ExistingOutput::Replace, const char* jobRecord = nullptr);

// Says that `output` exists and was left alone (--no-clobber), unless quiet.
void TellKept(const std::string& output, bool quiet, std::ostream& errors);

}  // namespace rastero::cli
