/*
 * Builds the one-line reasons given after "rastero: cannot load" and "rastero: cannot write", and
 * loads or saves a picture while telling such a reason on failure. A load is judged from the
 * input's first bytes, held in an InputHead that ReadHead fills from the file or WhyLoadFailed
 * copies out of a LoadOutcome. HeadProblem, HeaderProblem and RefusalMessage turn the module's
 * LoadRefusal for those bytes into text, and WhyWideLoadFailed puts its own wording over that for
 * refusals where the wider reader differs. A write is judged from the system error it left, then
 * from the parent folder and OutputRefusalOf for the path. MaskText and MissingText put load
 * warnings into words.
 */
#include "cli/Diagnosis.h"

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <filesystem>

#include "ops/PictureFiles.h"
#include "platform/FileReplace.h"
#include "platform/Streams.h"
#include <rastero/BmpImage.h>
#include <rastero/Loading.h>

namespace rastero::cli {

namespace fs = std::filesystem;

namespace {

// The picture formats people most often give by mistake, known by their first bytes.
std::string OtherFormat(const InputHead& head) {
    // A head shorter than the signature never matches, so a short read cannot compare past its
    // bytes.
    const auto startsWith = [&head](const char* magic, size_t length) {
        return head.length >= length && std::equal(magic, magic + length, reinterpret_cast<const char*>(head.bytes));
    };
    if (startsWith("\x89PNG\r\n\x1a\n", 8)) return "PNG";
    if (startsWith("\xff\xd8\xff", 3)) return "JPEG";
    if (startsWith("GIF87a", 6) || startsWith("GIF89a", 6)) return "GIF";
    return "";
}

std::string ParentFolder(const std::string& path) {
    const fs::path parent = fs::path(path).parent_path();
    // A bare name such as "out.bmp" has no parent, so the current folder "." is the one checked.
    return parent.empty() ? std::string(".") : parent.string();
}

}  // namespace

BmpFileHeader InputHead::FileHeader() const {
    BmpFileHeader header;
    // The file header is read from the very start of the head's bytes.
    header.Load(bytes);
    return header;
}

BmpInfoHeader InputHead::InfoHeader() const {
    BmpInfoHeader header;
    // The info header comes right after the file header, BmpFileHeaderSize bytes in.
    header.Load(bytes + BmpFileHeaderSize);
    return header;
}

LoadRefusal InputHead::Refusal() const {
    // The module's verdict on the head's bytes alone, without the rest of the file.
    return ModuleRefusalOf(bytes, length);
}

InputHead ReadHead(const std::string& path) {
    InputHead head;
    const StreamGuard guard(std::fopen(path.c_str(), "rb"));
    // The head comes back as default-constructed, with `opened` not set, which HeadProblem reads
    // as a file that cannot be opened.
    if (!guard.Get()) return head;
    head.opened = true;
    // ReadBlock fills at most the head's buffer; `length` is how many bytes actually came, fewer
    // for a short file.
    head.length = ReadBlock(head.bytes, sizeof head.bytes, guard.Get());
    return head;
}

std::string PathProblem(const std::string& path) {
    std::error_code error;
    // Any other failure to look at the path gives no problem here and is left to the open that
    // follows.
    const fs::file_status status = fs::status(path, error);
    if (status.type() == fs::file_type::not_found) return "the file does not exist";
    if (status.type() == fs::file_type::directory) return "it is a folder, not a file";
    return "";
}

std::string RefusalMessage(LoadRefusal refusal, const InputHead& head) {
    // Read whatever the refusal, since several of the cases below quote its width, height, bit
    // count, compression or header size.
    const BmpInfoHeader info = head.InfoHeader();
    const std::string size = std::to_string(info.biWidth) + " x " + std::to_string(info.biHeight);
    switch (refusal) {
    case LoadRefusal::None:
        return "";
    case LoadRefusal::CannotOpen:
    case LoadRefusal::UnknownHeader:
    case LoadRefusal::Os2Huffman:
    case LoadRefusal::MismatchedCompression:
    case LoadRefusal::OutOfMemory:
        // These refusals carry the library's own wording.
        return LoadRefusalText(refusal);
    case LoadRefusal::NotBitmap:
        // An empty file is refused as not a bitmap; its length says why.
        if (head.length == 0) return "the file is empty";
        // JPEG and PNG inputs are pointed to pixelate, which reads them; GIF gets a conversion
        // hint instead.
        if (OtherFormat(head) == "JPEG" || OtherFormat(head) == "PNG") {
            return "it is a " + OtherFormat(head) + " file, and this command reads BMP files alone (pixelate "
                   "redacts JPEG and PNG files too)";
        }
        if (!OtherFormat(head).empty()) {
            return "it is a " + OtherFormat(head) + " file, not a BMP file; convert it first (for example "
                   "with ImageMagick: convert INPUT -type TrueColor BMP3:OUTPUT.bmp)";
        }
        // Fewer than two bytes cannot even hold the "BM" a BMP file starts with.
        if (head.length < 2) return "it is not a BMP file (too short to start with \"BM\")";
        return "it is not a BMP file (it does not start with \"BM\")";
    case LoadRefusal::Truncated:
        // For a 20-byte file this gives "(20 bytes; a BMP file has at least N)", with N from
        // BmpHeadersSize.
        return "the file ends inside its headers (" + std::to_string(head.length) + " bytes; a BMP file "
               "has at least " + std::to_string(BmpHeadersSize) + ")";
    case LoadRefusal::RunLength:
        return "it is a compressed (run-length encoded) bitmap, which is not supported; save it "
               "uncompressed";
    case LoadRefusal::MasksOutside16Bits:
        return "it uses colour masks (BI_BITFIELDS) at " + std::to_string(info.biBitCount) +
               " bits per pixel, which are supported at 16 bits only; save it as plain RGB";
    case LoadRefusal::EmbeddedJpeg:
        return "it holds a JPEG picture inside a BMP header, which is not supported";
    case LoadRefusal::EmbeddedPng:
        return "it holds a PNG picture inside a BMP header, which is not supported";
    case LoadRefusal::OtherCompression:
        return "it uses compression method " + std::to_string(info.biCompression) +
               ", which is not supported; save it uncompressed";
    case LoadRefusal::UnsupportedDepth:
        return "its bit depth of " + std::to_string(info.biBitCount) +
               " bits per pixel is not supported (1, 4, 8, 16, 24 and 32 are)";
    case LoadRefusal::TopDown:
        return "it is a top-down bitmap (negative height), which is not supported; save it bottom-up";
    case LoadRefusal::NotAPicture:
        return "its dimensions " + size + " are not those of a picture";
    case LoadRefusal::TooLarge:
        return "its dimensions " + size + " are too large (at most " + std::to_string(MaxPixelCount) + " pixels)";
    case LoadRefusal::OldInfoHeader:
        return "it has a " + std::to_string(info.biSize) + "-byte info header (OS/2 style), "
               "which is not supported; save it as a Windows BMP";
    }
    // Reached only for a value outside the listed cases, which then gets no text.
    return "";
}

std::string HeadProblem(const InputHead& head) {
    if (!head.opened) return "the file cannot be opened; check its permissions";
    const LoadRefusal refusal = head.Refusal();
    // Only these two are decided by the head alone; any other refusal gives no problem here, as a
    // copy that decodes nothing past the headers needs.
    if (refusal == LoadRefusal::NotBitmap || refusal == LoadRefusal::Truncated) return RefusalMessage(refusal, head);
    return "";
}

std::string HeaderProblem(const InputHead& head) {
    const std::string problem = HeadProblem(head);
    // With the head itself sound, the full text of whatever the module refuses.
    return problem.empty() ? RefusalMessage(head.Refusal(), head) : problem;
}

std::string WhyLoadFailed(const LoadOutcome& found) {
    InputHead head;
    // A LoadOutcome has no opened flag; a CannotOpen refusal stands for a stream that was never
    // opened.
    head.opened = found.refusal != LoadRefusal::CannotOpen;
    head.length = found.headLength;
    // The bytes the load itself read are judged, so the input is not read a second time.
    std::copy(found.head, found.head + found.headLength, head.bytes);
    // The module's reason is worked out first and used for any refusal WhyWideLoadFailed does not
    // word itself.
    return WhyWideLoadFailed(found.refusal, found.variant, WhyLoadFailed(head));
}

std::string WhyLoadFailed(const std::string& path) {
    const std::string problem = PathProblem(path);
    // A missing file or a folder is told first; otherwise the head is read afresh from the path.
    return problem.empty() ? WhyLoadFailed(ReadHead(path)) : problem;
}

std::string WhyLoadFailed(const InputHead& head) {
    std::string problem = HeaderProblem(head);
    // The headers pass but the load still failed, so memory is the likely cause, hence the
    // question mark.
    if (problem.empty()) problem = "the file could not be read (not enough memory?)";
    return problem;
}

std::string WhyWriteFailed(const std::string& path, int systemError) {
    // Only a write past a size limit fails this way, whatever the folder looks like now.
    if (systemError == EFBIG) {
        return "it would be larger than the file system's size limit (the largest file the file "
               "system holds, or the limit set with ulimit -f)";
    }
    // These say what is wrong whichever file it is.
    if (systemError == ENOSPC) return "there is no space left on the device";
#if defined(EDQUOT)
    if (systemError == EDQUOT) return "the disk quota is used up";
#endif
    if (systemError == EROFS) return "the file system is read-only";
    if (systemError == EPIPE) return "no process reads it any more (its reader has closed it)";
    if (systemError == EMLINK) {
        return "it has other names (hard links) in a shared folder with the sticky bit (such as /tmp), where "
               "one may lead to another file of yours; rastero empties no such file";
    }
    // Opening a FIFO waits for no reader; nor does rastero.
    if (systemError == ENXIO && IsExistingNonRegularFile(path.c_str())) {
        return "it is a FIFO that no process is reading (or a device that is not there)";
    }
    // The error says nothing specific, so the folder and then the path itself are examined.
    const std::string folder = ParentFolder(path);
    std::error_code error;
    const fs::file_status folderStatus = fs::status(folder, error);
    if (folderStatus.type() == fs::file_type::not_found) {
        return "the folder " + Quoted(folder) + " does not exist";
    }
    if (folderStatus.type() != fs::file_type::directory) return Quoted(folder) + " is not a folder";
    // The folder exists; now whether the path is one the writer refuses to open.
    switch (OutputRefusalOf(path.c_str())) {
    case OutputRefusal::ProtectedLink:
        return "it is a symbolic link of another user in a shared folder with the sticky bit (such as "
               "/tmp); the system refuses to follow such links for writing, and so does rastero";
    case OutputRefusal::ProtectedFile:
        return "it belongs to another user in a shared folder with the sticky bit (such as /tmp); the "
               "system refuses to open such files for writing, and so does rastero";
    case OutputRefusal::ProtectedFifoOrDevice:
        return "it is a FIFO or device of another user in a shared folder with the sticky bit (such as "
               "/tmp), which would hand what is written to whoever reads it; rastero refuses to write into it";
    case OutputRefusal::LinkLoop:
        return "its symbolic links lead round in a circle";
    case OutputRefusal::Link:
        return "it is a symbolic link, which is neither followed nor replaced";
    case OutputRefusal::None:
        break;
    }
    // A dangling link is written through, so its target is what could not be created.
    if (fs::is_symlink(fs::symlink_status(path, error)) && !fs::exists(path, error)) {
        // The link's target is shown as the link holds it, so the user sees which file could not
        // be made.
        return "it is a symbolic link to " + Quoted(fs::read_symlink(path, error).string()) +
               ", which cannot be created";
    }
    // is_directory follows links, so a link to a folder is told as a folder too.
    if (fs::is_directory(path, error)) return "it is a folder";
    if (IsExistingUnwritableFile(path.c_str())) return "the file is write-protected";
    // Nothing more specific was found.
    return "the file cannot be written; check the folder's permissions and the free space";
}

std::string MaskText(const LoadOutcome& found) {
    if (found.masks == MaskMisreading::None) return "";
    const char* const names[] = {"red", "green", "blue"};
    // `maskChannel` picks red, green or blue, in that order.
    const char* name = names[found.maskChannel];
    char hex[16];
    // Eight hex digits, padded: a mask of 0x7C00 shows as 0x00007C00.
    std::snprintf(hex, sizeof hex, "0x%08X", static_cast<unsigned>(found.mask));
    const std::string named = std::string("its ") + name + " mask " + hex;
    // Any other misreading is the top-five-bits case worded below.
    if (found.masks == MaskMisreading::HighBits) return named + " has bits above the low 16, which are not read";
    return named + " is read as its top five bits, and it has fewer or gaps among them, so " + name +
           " comes out other than meant";
}

std::string MissingText(const MissingRows& missing) {
    // No missing rows, or a negative count, gives no text.
    if (missing.count <= 0) return "";
    // With height 100, firstRow 40 and count 10 this reads "rows 40-49 of 100 were missing"; a
    // count equal to the height says all rows.
    const std::string rows = missing.count == missing.height
                                 ? "all " + std::to_string(missing.height) + " rows were missing"
                                 : "rows " + std::to_string(missing.firstRow) + "-" +
                                       std::to_string(missing.firstRow + missing.count - 1) + " of " +
                                       std::to_string(missing.height) + " were missing";
    switch (missing.fill) {
    case MissingFill::LastColour: return rows + " and repeat the last colour read";
    case MissingFill::FirstEntry: return rows + " and take the palette's first colour";
    case MissingFill::Black: return rows + " and are black";
    // White leaves the switch, so it and any value outside the listed cases read as white.
    case MissingFill::White: break;
    }
    return rows + " and are white";
}

// The reason is found before anything is said, so that a message is never left half told.
void TellLoadFailedAs(const std::string& shown, const std::string& reason, std::ostream& errors) {
    errors << "rastero: cannot load " << shown << ": " << reason << "\n";
}

void TellLoadFailed(const std::string& path, std::ostream& errors) {
    // The reason is an argument, so it is fully worked out before anything reaches `errors`.
    TellLoadFailedAs(Quoted(path), WhyLoadFailed(path), errors);
}

void TellLoadFailed(const std::string& path, const LoadOutcome& found, std::ostream& errors) {
    TellLoadFailedAs(Quoted(path), WhyLoadFailed(found), errors);
}

void TellWriteFailed(const std::string& path, int systemError, std::ostream& errors) {
    errors << "rastero: cannot write " << Quoted(path) << ": " << WhyWriteFailed(path, systemError) << "\n";
}

// Any existing file that is not a regular one, such as a FIFO, counts as readable only once.
bool IsReadOnce(const std::string& path) { return IsExistingNonRegularFile(path.c_str()); }

std::string WhyWideLoadFailed(LoadRefusal refusal, const BmpVariant& variant, const std::string& moduleReason) {
    switch (refusal) {
    case LoadRefusal::UnknownHeader:
        return "its info header of " + std::to_string(variant.headerSize) + " bytes belongs to no BMP variant";
    case LoadRefusal::EmbeddedJpeg:
    case LoadRefusal::EmbeddedPng:
    case LoadRefusal::Os2Huffman:
    case LoadRefusal::OtherCompression:
    case LoadRefusal::MismatchedCompression:
        return LoadRefusalText(refusal);
    case LoadRefusal::UnsupportedDepth:
        return "its bit depth of " + std::to_string(variant.bitCount) +
               " bits per pixel is not supported (1, 2, 4, 8, 16, 24, 32 and 64 are)";
    // The wider reader reads every variant the module refuses as unsupported (RLE, top-down), so
    // only a lack of memory stops it there: the module's reason would name the wrong cause.
    case LoadRefusal::OutOfMemory:
        return "there is not enough memory to hold the picture";
    default:
        // Every refusal not listed keeps the module's reason.
        return moduleReason;
    }
}

bool LoadStreamOrTell(BmpImage& image, std::FILE* stream, const std::string& shown, std::ostream& errors,
                      LoadOutcome& found, bool asModule) {
    // `asModule` chooses between the module's loader and the wider reader, whose refusals are
    // worded differently.
    found = asModule ? LoadAsModule(image, stream) : LoadBmpStream(image, stream);
    if (found.Loaded()) return true;
    // The diagnosis looks at the bytes the load itself read, so the input is read once.
    TellLoadFailedAs(shown, WhyLoadFailed(found), errors);
    return false;
}

bool LoadOrTell(BmpImage& image, const std::string& path, std::ostream& errors, LoadOutcome& found, bool asModule) {
    // Reset so that a failure before loading leaves no outcome from an earlier call.
    found = LoadOutcome{};
    std::string problem = PathProblem(path);
    // The file is opened only when the path has no problem, so a folder is never opened.
    const StreamGuard file(problem.empty() ? std::fopen(path.c_str(), "rb") : nullptr);
    // The open failed on a path that exists: an empty head gives HeadProblem's permissions
    // message.
    if (problem.empty() && !file.Get()) problem = HeadProblem(InputHead{});
    if (!problem.empty()) {
        // A missing path, a folder and a failed open all come back as CannotOpen.
        found.refusal = LoadRefusal::CannotOpen;
        TellLoadFailedAs(Quoted(path), problem, errors);
        return false;
    }
    // The source reads in blocks of its own; a stream buffer would only add a copy.
    std::setvbuf(file.Get(), nullptr, _IONBF, 0);
    return LoadStreamOrTell(image, file.Get(), Quoted(path), errors, found, asModule);
}

SaveOutcome SaveOrTell(BmpImage& image, const std::string& path, std::ostream& errors, ExistingOutput existing,
                       const char* jobRecord) {
    // Cleared so that the errno read after a failure is the one SavePicture left.
    errno = 0;
    if (SavePicture(image, path.c_str(), existing, jobRecord)) return SaveOutcome::Saved;
    const int systemError = errno;
    // Under Keep, EEXIST means an existing output was left alone: not a failure, and nothing is
    // told here.
    if (existing == ExistingOutput::Keep && systemError == EEXIST) return SaveOutcome::Kept;
    TellWriteFailed(path, systemError, errors);
    return SaveOutcome::Failed;
}

void TellKept(const std::string& output, bool quiet, std::ostream& errors) {
    // --quiet drops this notice; the output is kept either way.
    if (!quiet) errors << "rastero: " << Quoted(output) << " exists; not written (--no-clobber)\n";
}

}  // namespace rastero::cli
