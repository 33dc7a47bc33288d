/*
 * Reads a file's file header or info header straight from its path, each through its own stream
 * that StreamGuard closes.
 */
#include <rastero/HeaderReaders.h>

#include "bmpfile/BmpHeaders.h"

namespace rastero {

BmpFileHeader ReadFileHeaderOf(const char* path) {
    BmpFileHeader header;
    const StreamGuard guard(std::fopen(path, "rb"));
    if (!guard.Get()) {
        // A zeroed bfType marks a file that could not be opened.
        header.bfType = 0;
        return header;
    }
    header.Read(guard.Get());
    return header;
}

BmpInfoHeader ReadInfoHeaderOf(const char* path) {
    BmpInfoHeader header;
    const StreamGuard guard(std::fopen(path, "rb"));
    // An unopenable file gives a default-constructed header.
    if (!guard.Get()) return header;
    SkipBytes(guard.Get(), BmpFileHeaderSize);
    header.Read(guard.Get());
    return header;
}

int32_t DepthOfFile(const char* path) { return ReadInfoHeaderOf(path).biBitCount; }

void ShowBitmapInfo(const char* path) {
    {
        // This guard's scope closes the probe stream before each reader opens its own.
        const StreamGuard guard(std::fopen(path, "rb"));
        if (!guard.Get()) return;
    }
    ReadFileHeaderOf(path);
    ReadInfoHeaderOf(path);
}

}  // namespace rastero
