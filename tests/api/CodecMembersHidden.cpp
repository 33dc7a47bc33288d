// A program built on the installed headers cannot call the image's row codecs, reach its column
// storage or resize it without the white fill: those are the library's own. Each probe asks
// whether a call would compile where a user's code stands; the public PixelAt shows the probe
// does see members that are there to be seen.
#include <cstdint>
#include <type_traits>
#include <utility>

#include <rastero/rastero.h>

namespace {

template <typename...>
using Void = void;

#define RASTERO_CALL_PROBE(Name, call)                                                  \
    template <typename Image, typename = void>                                          \
    struct Name : std::false_type {};                                                   \
    template <typename Image>                                                           \
    struct Name<Image, Void<decltype(std::declval<Image&>().call)>> : std::true_type {};

RASTERO_CALL_PROBE(CallsPixelAt, PixelAt(0, 0))
RASTERO_CALL_PROBE(CallsDecodeRow, DecodeRow8(static_cast<const uint8_t*>(nullptr), 0, 0))
RASTERO_CALL_PROBE(CallsEncodeRow, EncodeRow24(static_cast<uint8_t*>(nullptr), 0, 0))
RASTERO_CALL_PROBE(CallsColumn, Column(0))
RASTERO_CALL_PROBE(CallsResizeUnfilled, ResizeUnfilled(1, 1))
RASTERO_CALL_PROBE(CallsFillRowsWhite, FillRowsWhite(0, 1))

#undef RASTERO_CALL_PROBE

static_assert(CallsPixelAt<rastero::BmpImage>::value, "the probe sees a public member");
static_assert(!CallsDecodeRow<rastero::BmpImage>::value, "the row decoders are not public");
static_assert(!CallsEncodeRow<const rastero::BmpImage>::value, "the row encoders are not public");
static_assert(!CallsColumn<rastero::BmpImage>::value, "the column storage is not public");
static_assert(!CallsColumn<const rastero::BmpImage>::value, "the column storage is not public");
static_assert(!CallsResizeUnfilled<rastero::BmpImage>::value, "the unfilled resize is not public");
static_assert(!CallsFillRowsWhite<rastero::BmpImage>::value, "the loaders' fill of rows not reached is not public");

}  // namespace
