#pragma once

// What the fuzz targets share: a scratch folder for their files, on a memory file system where
// there is one, whole-file reads into reused buffers, and the inputs they skip. Nothing here
// comes from the tests: a fuzz build has none.

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include <rastero/BmpImage.h>

namespace rastero::fuzz {

inline void Require(bool condition, const char* what) {
    if (condition) return;
    std::fprintf(stderr, "fuzz check failed: %s\n", what);
    std::abort();
}

// A header may ask for up to the pixel limit while the file holds a few bytes. Such inputs are
// valid but only fill white pixels; the tests cover them, the fuzz targets skip them. A fuzzer's
// run costs in proportion to its pixels (loaded, saved, loaded again and compared), so its bound
// is low: with the fuzz builds' small blocks and tiles, 64 x 64 pixels already cross many of
// each. A replay takes every picture of the suite (127 x 64 and a few larger).
#ifdef RASTERO_LIBFUZZER
constexpr int64_t FuzzMaxPixels = int64_t{1} << 12;
#else
constexpr int64_t FuzzMaxPixels = int64_t{1} << 15;
#endif

// The width and height the header stores: unsigned 16-bit in an OS/2 1.x header of 12 bytes,
// signed 32-bit in every longer one; both 0 when the input is too short to hold them.
struct StoredSize {
    int32_t width = 0;
    int32_t height = 0;
};

inline StoredSize StoredSizeOf(const uint8_t* data, size_t size) {
    StoredSize stored;
    if (size < 26) return stored;
    if (data[14] == 12 && data[15] == 0 && data[16] == 0 && data[17] == 0) {
        stored.width = data[18] | data[19] << 8;
        stored.height = data[20] | data[21] << 8;
        return stored;
    }
    std::memcpy(&stored.width, data + 18, 4);
    std::memcpy(&stored.height, data + 22, 4);
    return stored;
}

inline bool AsksForManyPixels(const uint8_t* data, size_t size) {
    if (size < 26) return false;
    const auto [width, height] = StoredSizeOf(data, size);
    // A negative height stores the rows top-down.
    const int64_t rows = height < 0 ? -int64_t{height} : height;
    const int64_t pixels = int64_t{width} * rows;
    return width > 0 && rows > 0 && pixels > FuzzMaxPixels && pixels <= rastero::MaxPixelCount;
}

// One folder per process, made once and removed at exit (a crash leaves it for the post-mortem).
// /dev/shm keeps each run's few file operations off the disk; TMPDIR or /tmp where it is missing.
class ScratchFolder {
public:
    ScratchFolder() {
        struct stat status;
        const char* tmp = std::getenv("TMPDIR");
        const std::string base = stat("/dev/shm", &status) == 0 && S_ISDIR(status.st_mode) && access("/dev/shm", W_OK) == 0
                                     ? "/dev/shm"
                                     : (tmp && *tmp ? tmp : "/tmp");
        std::string pattern = base + "/rastero-fuzz-XXXXXX";
        Require(mkdtemp(pattern.data()) != nullptr, "scratch folder");
        path = pattern;
    }
    ~ScratchFolder() {
        if (DIR* folder = opendir(path.c_str())) {
            while (const dirent* entry = readdir(folder)) {
                if (std::strcmp(entry->d_name, ".") != 0 && std::strcmp(entry->d_name, "..") != 0) {
                    unlink(File(entry->d_name).c_str());
                }
            }
            closedir(folder);
        }
        rmdir(path.c_str());
    }
    ScratchFolder(const ScratchFolder&) = delete;
    ScratchFolder& operator=(const ScratchFolder&) = delete;

    std::string File(const char* name) const { return path + "/" + name; }

private:
    std::string path;
};

inline void WriteScratch(const std::string& path, const uint8_t* data, size_t size) {
    const int file = open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    Require(file >= 0, "scratch file");
    size_t done = 0;
    while (done < size) {
        const ssize_t wrote = write(file, data + done, size - done);
        Require(wrote > 0, "scratch write");
        done += static_cast<size_t>(wrote);
    }
    Require(close(file) == 0, "scratch close");
}

// The whole file into `bytes`, whose storage is kept from run to run.
inline void ReadWhole(const std::string& path, std::vector<uint8_t>& bytes) {
    const int file = open(path.c_str(), O_RDONLY | O_CLOEXEC);
    Require(file >= 0, "output file");
    struct stat status;
    Require(fstat(file, &status) == 0, "output size");
    bytes.resize(static_cast<size_t>(status.st_size));
    size_t done = 0;
    while (done < bytes.size()) {
        const ssize_t got = read(file, bytes.data() + done, bytes.size() - done);
        Require(got > 0, "output read");
        done += static_cast<size_t>(got);
    }
    close(file);
}

// The input written and the output saved by each run of a target, reused from run to run in one
// scratch folder per process.
struct InputOutputFiles {
    ScratchFolder folder;
    std::string input = folder.File("input.bmp");
    std::string output = folder.File("output.bmp");
};

inline InputOutputFiles& Files() {
    static InputOutputFiles files;
    return files;
}

// The input and the two outputs of a target that writes each picture two ways and compares them:
// a reference way (`reference`) and the way under test (`tested`). The buffers are kept from run
// to run, so comparing the outputs allocates nothing once they have grown.
struct TwoWayFiles {
    ScratchFolder folder;
    std::string input = folder.File("input.bmp");
    std::string reference = folder.File("reference.bmp");
    std::string tested = folder.File("tested.bmp");
    std::vector<uint8_t> referenceBytes;
    std::vector<uint8_t> testedBytes;

    // Writes this run's input and removes the last run's outputs, so that neither passes for one
    // of this run's.
    void Start(const uint8_t* data, size_t size) {
        WriteScratch(input, data, size);
        std::remove(reference.c_str());
        std::remove(tested.c_str());
    }
    // Aborts unless both outputs hold the same bytes.
    void RequireSameOutputs() {
        ReadWhole(reference, referenceBytes);
        ReadWhole(tested, testedBytes);
        Require(referenceBytes == testedBytes, "same bytes");
    }
};

inline TwoWayFiles& TwoWays() {
    static TwoWayFiles files;
    return files;
}

}  // namespace rastero::fuzz
