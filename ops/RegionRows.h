#pragma once

#include <algorithm>
#include <cstdint>
#include <memory>
#include <type_traits>
#include <vector>

#include "ops/BlockGrid.h"
#include "ops/RegionModel.h"
#include <rastero/BmpPixel.h>

namespace rastero {

class StoredColours;

// What a region of mean colours reads its pixels' colours through and holds its means in: the
// picture's depth and palette for decoded colours, the file's format for stored values.
template <typename Value>
using MeanFormat = std::conditional_t<std::is_same_v<Value, BmpPixel>, BmpImage, StoredColours>;

// One region's painting, done on the rows of a picture as they pass through, bottom row first,
// with the result PaintRegions gives. A mosaic holds back the rows of about one block: a block's
// colour is that of the pixel one step inside its top-left corner, which lies up to a block above
// the lowest row the block paints. A block whose sample was clamped into the picture at an edge
// takes the colour of the last block painted before it over that pixel, as painting block by
// block leaves it (that block is in its own row of blocks or the one above).
// Samples and fills only copy pixels (a block takes its sample's, a fill paints one), so the stage
// works on any pixel `Value`: decoded colours (BmpPixel), or the values a file stores (palette
// indexes, words, bytes of 24 and 32 bits, 64-bit values), painted without being decoded; only a
// mean reads colours, through the MeanFormat.
// Only the rows of `band` that its own region paints or samples (Wants) pass through it, from the
// last to the first; a band that holds every row the region paints gives the same pixels there as
// the whole picture would.
// A region of mean colours gives each block the mean of the colours of the pixels it covers inside
// the painted area, as the region found them, held as the nearest value the picture holds.
// Without a format to take them through, its blocks take their samples.
template <typename Value>
class RegionStage {
public:
    // A fill paints `painted`: its colour as the picture holds it. `format` takes the means; it
    // must outlive the stage.
    RegionStage(const Region& region, int32_t width, int32_t height, const Value& painted, Band band,
                const MeanFormat<Value>* format = nullptr);
    // A stage that paints nothing, to be assigned a real one.
    RegionStage() : RegionStage(Region{}, 1, 1, Value{}, Band{0, 0}) {}

    // Whether it paints any pixel of the picture.
    bool Paints() const { return paints; }
    // Whether row y passes through it: a row it neither paints nor samples is left as it is.
    bool Wants(int32_t y) const { return y >= band.first && y <= band.last; }
    bool WantsAny() const { return !band.Empty(); }
    // The rows it holds back before it can give a row.
    int64_t Delay() const { return delay; }
    // Takes its rows and block colours; false when they cannot be had.
    bool Allocate();

    // Where image row y, the next one in, goes; then Taken(y).
    Value* Slot(int32_t y) { return ring.get() + (y % capacity) * int64_t{width}; }
    void Taken(int32_t y) { received = y; }

    // Whether the next row out can be made from the rows taken so far, and which row that is.
    bool CanGive() const {
        return nextOut >= band.first && received <= std::max<int64_t>(band.first, nextOut - delay);
    }
    int32_t NextOut() const { return nextOut; }
    // Makes row NextOut() as the region leaves it, into `out` (width pixels).
    void Give(Value* out);

private:
    const Value* Held(int64_t y) const { return ring.get() + (y % capacity) * int64_t{width}; }
    const Value* ColoursOf(int64_t blockRow);
    void MeanColours(int64_t blockRow, Value* rowColours) const;
    Value* ColourSlot(int64_t blockRow) { return colours.get() + (blockRow & 1) * columns.Count(); }

    bool fill;
    bool mean;
    const MeanFormat<Value>* format;
    int32_t width;
    int32_t height;
    Band band;
    // A fill's area and colour.
    PaintedArea area;
    Value colour;
    // A mosaic's blocks, their axes bounded where painting stops (a box's edges, or the picture's).
    BlockAxis columns;
    BlockAxis rows;
    bool paints;
    // The rows held back before a row can be made, and the rows kept.
    int64_t delay;
    int64_t capacity;
    std::unique_ptr<Value[]> ring;
    int64_t received;
    int32_t nextOut;
    // The colours of the last two rows of blocks met.
    std::unique_ptr<Value[]> colours;
    int64_t colourRow[2] = {INT64_MIN, INT64_MIN};
};

// The regions of a job painted one after another over rows passing through, bottom row first: each
// region's stage takes the rows the one before it gives, so a later region samples what earlier
// ones painted. A row goes only through the stages that want it and is copied only into those, so
// a region costs its own rows, not the band's. Holds a few blocks' rows per region, never the
// picture.
template <typename Value>
class RegionRows {
public:
    // `fills` holds, for each region, the value its fill paints (unused for blocks). Rows from
    // band.last down to band.first pass. Regions that paint nothing are left out; each is painted
    // as Resolved gives it. `format` as for RegionStage.
    RegionRows(const std::vector<Region>& regions, int32_t width, int32_t height, const std::vector<Value>& fills,
               Band band, const MeanFormat<Value>* format = nullptr);

    // False when the rows cannot be had.
    bool Ready() const { return ready; }
    // How many rows at most are taken in before a row comes out: a row given out is never more
    // than Lag() rows below the last row taken.
    int64_t Lag() const { return lag; }

    // Whether any region paints or samples image row y. A row none wants may be left out of the
    // rows passed in: it would come out as it went in.
    bool Wants(int32_t y) const { return FirstWanting(0, y) < count; }

    // Where image row y, the next one in (from band.last down to band.first), goes; then Done.
    Value* Row(int32_t y) {
        const size_t j = FirstWanting(0, y);
        return j < count ? stages[j].Slot(y) : out.get();
    }

    // Row y is in: hands every row that can now be made to `give(y, pixels)`, bottom row first,
    // and returns false as soon as one returns false.
    template <typename Give>
    bool Done(int32_t y, Give& give) {
        size_t j = FirstWanting(0, y);
        if (j == count) return give(y, out.get());
        stages[j].Taken(y);
        // Depth first: a stage gives its next row to the next one that wants it only once that
        // one has made all it could, so no stage is handed more rows than it holds. A stage a row
        // passes by holds nothing then: the row lies below its rows, none of which came yet, or
        // above them, all of which it gave when it took its first.
        for (;;) {
            RegionStage<Value>& stage = stages[j];
            if (!stage.CanGive()) {
                if (j == 0) break;
                --j;
                continue;
            }
            const int32_t made = stage.NextOut();
            const size_t next = FirstWanting(j + 1, made);
            if (next < count) {
                stage.Give(stages[next].Slot(made));
                stages[next].Taken(made);
                j = next;
            } else {
                stage.Give(out.get());
                if (!give(made, out.get())) return false;
            }
        }
        return true;
    }

private:
    size_t FirstWanting(size_t from, int32_t y) const {
        while (from < count && !stages[from].Wants(y)) ++from;
        return from;
    }

    std::unique_ptr<RegionStage<Value>[]> stages;
    size_t count = 0;
    int64_t lag = 0;
    std::unique_ptr<Value[]> out;
    bool ready = false;
};

// The value a fill of each region paints in decoded colours: its colour as `image`'s palette holds
// it, or the colour itself without a palette.
std::vector<BmpPixel> PaintedColours(const std::vector<Region>& regions, const BmpImage& image);

extern template class RegionStage<BmpPixel>;
extern template class RegionStage<uint32_t>;
extern template class RegionStage<uint64_t>;
extern template class RegionRows<BmpPixel>;
extern template class RegionRows<uint32_t>;
extern template class RegionRows<uint64_t>;

}  // namespace rastero
