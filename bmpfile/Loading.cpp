#include <rastero/Loading.h>

#include <cstdio>

#include "bmpfile/BmpDecoder.h"
#include "bmpfile/BmpHeaders.h"
#include "platform/Streams.h"

namespace rastero {

namespace {

LoadOutcome Refused(LoadRefusal refusal) {
    LoadOutcome outcome;
    outcome.refusal = refusal;
    return outcome;
}

LoadOutcome LoadFrom(BmpImage& image, ByteSource& source) {
    if (!CheckTypeSizes()) return Refused(LoadRefusal::CannotOpen);
    return LoadBmpForTool(image, source).outcome;
}

}  // namespace

LoadOutcome LoadBmpFile(BmpImage& image, const char* path) {
    const StreamGuard guard(path ? std::fopen(path, "rb") : nullptr);
    if (!guard.Get()) return Refused(LoadRefusal::CannotOpen);
    // The source reads in blocks of its own; a stream buffer would only add a copy.
    std::setvbuf(guard.Get(), nullptr, _IONBF, 0);
    return LoadBmpStream(image, guard.Get());
}

LoadOutcome LoadBmpStream(BmpImage& image, std::FILE* stream) {
    if (!stream) return Refused(LoadRefusal::CannotOpen);
    ByteSource source(stream);
    return LoadFrom(image, source);
}

LoadOutcome LoadBmpBytes(BmpImage& image, const uint8_t* bytes, size_t length) {
    ByteSource source(bytes, bytes ? length : 0);
    return LoadFrom(image, source);
}

}  // namespace rastero
