#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "ops/RegionModel.h"
#include "platform/FileReplace.h"
#include <rastero/BmpPixel.h>

namespace rastero::cli {

// The most files pixelated at once that --jobs accepts.
constexpr int32_t MaxThreads = 256;
// The most shards --shard accepts: more than any scheduler's job array holds.
constexpr int32_t MaxShards = 1000000;

// The region model is the redaction's (ops/RegionModel.h).
using rastero::Rectangle;
using rastero::Region;
using rastero::Shape;

// The region as a user writes it: "L,T,R,B" or "WxH+X+Y".
std::string RegionText(const Region& region);
// Its cell as --cell takes it: "N" or "N%".
std::string CellText(const Region& region);
// As --grow takes it: "N" or "N%".
std::string GrowthText(const Growth& growth);

// One file's pixelation: load input, paint each region in order, save output.
struct PixelateJob {
    std::string input;
    std::string output;
    std::vector<Region> regions;
    // A list line's own --keep-metadata and --displayed, beside the run's (Conduct).
    bool keepMetadata = false;
    bool displayed = false;
};

// How the tool behaves around the work, the same for every file of a run.
struct Conduct {
    // A warning fails its job: nothing is written.
    bool strict = false;
    // No warnings, no progress line, no account of what was painted.
    bool quiet = false;
    // Tells, per file, the area painted by each region.
    bool verbose = false;
    // An output that exists is left alone, and the job says so.
    bool noClobber = false;
    // A job whose regions paint nothing is written anyway (with its warnings) instead of failing.
    bool allowUnpainted = false;
    // Pixelate writes what the module's export writes for each job, and refuses what it refuses,
    // instead of keeping the input but its painted pixels.
    bool asModule = false;
    // Pixelate writes the picture anew (a 40-byte header, plain bottom-up rows at the depth the
    // tool reads it at) instead of keeping the input's bytes: nothing of the input's headers, gaps
    // or trailing bytes goes with it.
    bool rewrite = false;
    // A JPEG or PNG output keeps the input's metadata that holds no thumbnail (comments, XMP,
    // EXIF but its thumbnail, texts) instead of only its colour profile and orientation.
    bool keepMetadata = false;
    // A JPEG's regions are in the picture as displayed after its EXIF orientation.
    bool displayed = false;

    // What the writer does with a file already at an output's name.
    ExistingOutput ForExisting() const { return noClobber ? ExistingOutput::Keep : ExistingOutput::Replace; }
};

// The settings a region takes from the options before it, each set by its own options: the cell
// (--cell N or N%), the paint (--fill COLOUR, --mosaic), the growth (--grow N or N%) and the
// blocks' colour (--mean, --sample).
enum RegionSetting : unsigned { CellSetting = 1, PaintSetting = 2, GrowSetting = 4, ColourSetting = 8 };

// Copies one setting's fields (`setting` a RegionSetting) from one region to another.
void CopySetting(Region& to, const Region& from, unsigned setting);

// The settings a region takes when nothing before it set them: those given after the last region,
// or on the command line for a list's lines.
struct RegionDefaults {
    // The settings, held in a region's fields; its shape and rectangle mean nothing here.
    Region settings;
    // Which settings were given (RegionSetting bits).
    unsigned given = 0;
};

// Many files' pixelation in one run: the jobs come from a list file ("-" for standard input), or
// are the inputs, each written under its own name into an output folder with the same rectangles.
struct PixelateBatch {
    std::string listFile;
    std::string outputFolder;
    std::vector<std::string> inputs;
    std::vector<Region> regions;
    // For the list's lines.
    RegionDefaults defaults;
    // How many files at once; 0 for one per core.
    int32_t threads;
    // --shard K/N: this run takes the jobs at positions K, K + N, K + 2N, ... (from 1) of the whole
    // batch; 1/1 is all of it.
    int32_t shardIndex = 1;
    int32_t shardCount = 1;
    // A job whose output is up to date is skipped (see OutputUpToDate).
    bool skipExisting = false;
    // Where each finished job's line goes ("-" for standard output); empty for nowhere.
    std::string reportFile;
};

// Load input, rescale by `mode` and `size` as RescaleImage takes them, save output.
struct RescaleJob {
    std::string input;
    std::string output;
    char mode;
    int32_t size;
    // For "WxH": the picture fits inside width x height through the W or H mode.
    int32_t fitHeight = 0;
};

struct InfoRequest {
    std::vector<std::string> files;
    bool json;
};

// The review sheet of batch reports ("-" for standard input), written to `output` ("-" for
// standard output).
struct ReviewRequest {
    std::vector<std::string> reports;
    std::string output;
};

enum class CommandKind { Help, Version, Pixelate, PixelateBatch, Rescale, Info, Review };

struct Command {
    CommandKind kind;
    // For Help: "" for the tool, else the command whose help is wanted.
    std::string topic;
    PixelateJob pixelate;
    PixelateBatch batch;
    RescaleJob rescale;
    InfoRequest info;
    ReviewRequest review;
    Conduct conduct;
};

struct ParseResult {
    bool ok;
    Command command;
    // When !ok: what is wrong, and the command whose usage to show ("" for the tool's).
    std::string error;
    std::string errorTopic;
    // The error is a message of the system's own, shown in its own words without the tool's prefix.
    bool ownWords;
};

// Parses the arguments after the program name.
ParseResult ParseArguments(const std::vector<std::string>& arguments);

// A whole decimal number that fits 32 bits, optionally signed; nothing else around it.
bool ParseInt32(const std::string& text, int32_t& value);
// "LEFT,TOP,RIGHT,BOTTOM".
bool ParseRectangle(const std::string& text, Rectangle& rectangle);
// "WxH+X+Y" (X and Y may also be given with -): W and H from 1 up; `box` holds X, Y, W, H.
bool ParseBox(const std::string& text, Rectangle& box);
// "N" or "N%", a whole number from `least` up; `percent` says which.
bool ParseAmount(const std::string& text, int32_t least, int32_t& amount, bool& percent);
// "K/N" with 1 <= K <= N <= MaxShards.
bool ParseShard(const std::string& text, int32_t& index, int32_t& count);
// A colour name (black, white, grey or gray, red, green, blue, yellow, cyan, magenta) in any case,
// or #RRGGBB.
bool ParseColor(const std::string& text, BmpPixel& color);

// The options that shape the regions, shared by the command line and a list's lines: --rect,
// --box, --cell, --fill, --mosaic, --grow, --mean, --sample, alone or as --name=value. Reads the option at `index`
// (and its value), adding a region or changing the settings for those after it. Empty when it was
// fine, false in `known` when `arguments[index]` is none of them.
struct RegionParser {
    std::vector<Region> regions;
    RegionDefaults current;
    // The settings given after the last region (RegionSetting bits).
    unsigned trailing = 0;
    // Which settings were given before each region, which takes the others from Finish.
    std::vector<unsigned> given;

    std::string Take(const std::vector<std::string>& arguments, size_t& index, bool& known);
    void Add(Shape shape, const Rectangle& rectangle);
    // A setting was given: it holds for the regions after it.
    void Set(unsigned setting);
    // The settings given after the last region apply to the regions that nothing set, then
    // `outer` fills what is still unset.
    std::vector<Region> Finish(const RegionDefaults& outer) const;
};

}  // namespace rastero::cli
