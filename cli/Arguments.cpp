/*
 * Parses a command line into a ParseResult holding either a Command or an error with the help
 * topic it belongs to; arguments[0] is the command word. Every command runs the same ScanArguments
 * loop, which hands each option to a chain of TakeFrom calls over tables of OptionRule rows. The
 * first table that knows an option applies it to that table's own settings. Pixelate collects
 * everything in PixelateArguments and only then decides between a single job and a batch. Region
 * options build up in a RegionParser, whose Finish spreads settings given after the last region
 * over the regions that lacked them.
 */
#include "cli/Arguments.h"

#include <charconv>

#include "cli/CornerNumbers.h"
#include "cli/Quoting.h"
#include <rastero/Pixelate.h>
#include <rastero/Rescale.h>

namespace rastero::cli {

namespace {

// The command stays value-initialised. Only ok, error and the topic carry meaning here.
ParseResult Failure(std::string error, std::string topic) {
    ParseResult result{};
    result.ok = false;
    result.error = std::move(error);
    result.errorTopic = std::move(topic);
    return result;
}

ParseResult Success(Command command) {
    ParseResult result{};
    result.ok = true;
    result.command = std::move(command);
    return result;
}

// Help is a successful parse. The empty topic comes from a bare -h, --help or help with no
// command.
ParseResult HelpFor(const std::string& topic) {
    Command command{};
    command.kind = CommandKind::Help;
    command.topic = topic;
    return Success(command);
}

bool IsHelpOption(const std::string& argument) { return argument == "--help" || argument == "-h"; }

// "-12" is a number to the pixelate command, not an option.
bool LooksLikeOption(const std::string& argument) {
    // A lone "-" is too short to pass and counts as positional. "--" passes here and is caught by
    // ScanArguments as the end of options.
    if (argument.size() < 2 || argument[0] != '-') return false;
    return !(argument[1] >= '0' && argument[1] <= '9');
}

// Splits "--name=value" into name and value, or takes the value from the next argument.
struct OptionValue {
    std::string name;
    std::string value;
    bool hasValue;
};

// Splits at the first '=', so "--fill=a=b" gives the value "a=b". Without '=', the next argument
// is taken whatever it looks like: "--jobs --quiet" reads "--quiet" as the value, and the jobs
// check rejects it. At the end of the arguments, hasValue is false, the value is empty and index
// does not move.
OptionValue TakeOption(const std::vector<std::string>& arguments, size_t& index) {
    const std::string& argument = arguments[index];
    const size_t equals = argument.find('=');
    if (equals != std::string::npos) {
        return OptionValue{argument.substr(0, equals), argument.substr(equals + 1), true};
    }
    if (index + 1 < arguments.size()) return OptionValue{argument, arguments[++index], true};
    return OptionValue{argument, std::string(), false};
}

// One row of an option table: the names an option goes by (a flag may have a short alias), whether
// a value follows (as the next argument, or after "="), and what it does to the settings it
// belongs to: an error text, or empty when it was fine.
template <typename Settings>
struct OptionRule {
    const char* name;
    const char* alias;
    bool takesValue;
    std::string (*apply)(Settings& settings, const OptionValue& option);
};

template <typename Settings>
bool Matches(const OptionRule<Settings>& rule, const std::string& argument) {
    // A flag matches only its exact name or alias, so "--quiet=1" matches no row and ends as an
    // unknown option. An option that takes a value also matches on a "name=" prefix.
    if (argument == rule.name || (rule.alias && argument == rule.alias)) return true;
    return rule.takesValue && argument.rfind(std::string(rule.name) + "=", 0) == 0;
}

// Reads the option at `index` (and its value) through the table's row for it; `known` false, and
// nothing read, when the table has none.
template <typename Settings, size_t Count>
std::string TakeFrom(const OptionRule<Settings> (&rules)[Count], Settings& settings,
                     const std::vector<std::string>& arguments, size_t& index, bool& known) {
    // Rows are tried in order and the first match wins. TakeOption may move index past the value,
    // so the caller's loop resumes after it.
    for (const OptionRule<Settings>& rule : rules) {
        if (!Matches(rule, arguments[index])) continue;
        known = true;
        const OptionValue option =
            rule.takesValue ? TakeOption(arguments, index) : OptionValue{arguments[index], std::string(), false};
        return rule.apply(settings, option);
    }
    known = false;
    return "";
}

// The one loop over a command's arguments: plain ones, and all after "--", are positional; -h or
// --help asks for the command's help; every other option goes through `take` (a chain of TakeFrom
// over the command's tables), and one that no table knows is an error.
template <typename Take>
bool ScanArguments(const std::vector<std::string>& arguments, std::vector<std::string>& positional, Take&& take,
                   bool& help, std::string& error) {
    // The scan starts at 1 because arguments[0] is the command itself. Help stops the scan at
    // once: arguments after -h are never checked, though a bad option before it still fails first.
    bool optionsEnded = false;
    for (size_t i = 1; i < arguments.size(); ++i) {
        const std::string& argument = arguments[i];
        if (optionsEnded || !LooksLikeOption(argument)) {
            positional.push_back(argument);
        } else if (argument == "--") {
            optionsEnded = true;
        } else if (IsHelpOption(argument)) {
            help = true;
            return true;
        } else {
            bool known = false;
            error = take(arguments, i, known);
            // A take that leaves known false counts as an unknown option, whatever text it
            // returned. This is how the rescale and review takes turn away options they do not
            // accept.
            if (!known) error = "unknown option " + Quoted(argument);
            if (!error.empty()) return false;
        }
    }
    return true;
}

// There is one instance per Conduct flag. A flag only ever becomes true, so giving it twice
// changes nothing.
template <bool Conduct::*Setting>
std::string SetConduct(Conduct& conduct, const OptionValue&) {
    conduct.*Setting = true;
    return "";
}

// The options that change only how a run behaves.
const OptionRule<Conduct> conductRules[] = {
    {"--strict", nullptr, false, SetConduct<&Conduct::strict>},
    {"--quiet", "-q", false, SetConduct<&Conduct::quiet>},
    {"--verbose", "-v", false, SetConduct<&Conduct::verbose>},
    {"--no-clobber", "-n", false, SetConduct<&Conduct::noClobber>},
};

// The options that change how pixelate writes its outputs.
const OptionRule<Conduct> outputFormRules[] = {
    {"--as-module", nullptr, false, SetConduct<&Conduct::asModule>},
    {"--rewrite", nullptr, false, SetConduct<&Conduct::rewrite>},
    {"--allow-unpainted", nullptr, false, SetConduct<&Conduct::allowUnpainted>},
    {"--keep-metadata", nullptr, false, SetConduct<&Conduct::keepMetadata>},
    {"--displayed", nullptr, false, SetConduct<&Conduct::displayed>},
};

// What the pixelate command's arguments said, before it is known which form they take.
struct PixelateArguments {
    std::vector<std::string> positional;
    RegionParser regions;
    // Stays 0 unless --jobs gives a number from 1 up.
    int32_t threads = 0;
    std::string listFile;
    std::string outputFolder;
    // The has flags tell an option given with an empty value apart from one not given at all, so
    // the finishers can name the missing value.
    bool hasList = false;
    bool hasOutputFolder = false;
    // 1/1 unless --shard is given.
    int32_t shardIndex = 1;
    int32_t shardCount = 1;
    bool hasShard = false;
    bool skipExisting = false;
    std::string reportFile;
    bool hasReport = false;
};

bool AnyEmpty(const std::vector<std::string>& names) {
    for (const std::string& name : names) {
        if (name.empty()) return true;
    }
    return false;
}

// Its default-constructed settings fill every setting a region got neither before it was added nor
// after the last region.
const RegionDefaults noDefaults{};

// Checks run in order: batch-only options, then a mix of corners and region options, then the
// count, then empty names. Example: "in out 1 2 3 4" has six positionals and no region options, so
// ParseCorners reads the corners. Because Add runs after the scan, the one rectangle takes every
// setting given anywhere on the line.
ParseResult FinishPixelate(PixelateArguments& parsed, const Conduct& conduct) {
    const char* const topic = "pixelate";
    const std::vector<std::string>& positional = parsed.positional;
    const bool regionOptions = !parsed.regions.regions.empty();
    if (parsed.hasShard || parsed.skipExisting || parsed.hasReport) {
        return Failure("--shard, --skip-existing and --report are for batches: give --list FILE or "
                       "--output-dir DIR",
                       topic);
    }
    // Exactly six positionals with region options is reported as the mix, not as a wrong count.
    if (regionOptions && positional.size() == 6) {
        return Failure("--rect and --box replace LEFT TOP RIGHT BOTTOM; give one or the other", topic);
    }
    const size_t wanted = regionOptions ? 2 : 6;
    if (positional.size() != wanted) {
        return Failure(regionOptions ? "expected INPUT OUTPUT and the --rect or --box options"
                                     : "expected INPUT OUTPUT LEFT TOP RIGHT BOTTOM, or INPUT "
                                       "OUTPUT with --rect L,T,R,B or --box WxH+X+Y",
                       topic);
    }
    if (positional[0].empty() || positional[1].empty()) {
        return Failure("INPUT and OUTPUT must be file names, not empty", topic);
    }
    if (!regionOptions) {
        Rectangle corners{};
        const std::string error = ParseCorners(positional, corners);
        if (!error.empty()) return Failure(error, topic);
        parsed.regions.Add(Shape::Rectangle, corners);
    }
    Command command{};
    command.kind = CommandKind::Pixelate;
    command.conduct = conduct;
    PixelateJob& job = command.pixelate;
    job.input = positional[0];
    job.output = positional[1];
    job.regions = parsed.regions.Finish(noDefaults);
    return Success(command);
}

// Conflicting ways to name files are refused first, then the list's restrictions, then empty
// values, then what --output-dir needs.
ParseResult FinishBatch(const PixelateArguments& parsed, const Conduct& conduct) {
    const char* const topic = "pixelate";
    const bool hasRegions = !parsed.regions.regions.empty();
    if (parsed.hasList && parsed.hasOutputFolder) {
        return Failure("--list and --output-dir are two ways to name the files; give one", topic);
    }
    if (parsed.hasList && (!parsed.positional.empty() || hasRegions)) {
        return Failure("with --list, the files and regions come from the list only", topic);
    }
    if (parsed.hasList && parsed.listFile.empty()) {
        return Failure("--list needs a file name, or - for standard input", topic);
    }
    if (parsed.hasOutputFolder && parsed.outputFolder.empty()) {
        return Failure("--output-dir needs a folder name", topic);
    }
    if (parsed.hasOutputFolder && (parsed.positional.empty() || !hasRegions)) {
        return Failure("--output-dir needs --rect L,T,R,B or --box WxH+X+Y and at least one INPUT",
                       topic);
    }
    if (AnyEmpty(parsed.positional)) return Failure("INPUT must be a file name, not empty", topic);
    if (parsed.hasReport && parsed.reportFile.empty()) {
        return Failure("--report needs a file name, or - for standard output", topic);
    }
    Command command{};
    command.kind = CommandKind::PixelateBatch;
    command.conduct = conduct;
    PixelateBatch& batch = command.batch;
    batch.listFile = parsed.listFile;
    batch.outputFolder = parsed.outputFolder;
    batch.inputs = parsed.positional;
    batch.regions = parsed.regions.Finish(noDefaults);
    // Beside the finished regions, the batch keeps the parser's state after the last option, its
    // settings and given bits as they stand.
    batch.defaults = parsed.regions.current;
    batch.threads = parsed.threads;
    batch.shardIndex = parsed.shardIndex;
    batch.shardCount = parsed.shardCount;
    batch.skipExisting = parsed.skipExisting;
    batch.reportFile = parsed.reportFile;
    return Success(command);
}

// ParseInt32 writes threads even for a number out of range, such as "--jobs 0". The error returned
// then fails the whole parse.
std::string JobsOption(PixelateArguments& parsed, const OptionValue& option) {
    if (!option.hasValue || !ParseInt32(option.value, parsed.threads) || parsed.threads < 1 ||
        parsed.threads > MaxThreads) {
        return "--jobs needs a whole number from 1 to " + std::to_string(MaxThreads) + ", not " + Quoted(option.value);
    }
    return "";
}

// On failure ParseShard leaves index and count untouched, and hasShard stays false.
std::string ShardOption(PixelateArguments& parsed, const OptionValue& option) {
    if (!option.hasValue || !ParseShard(option.value, parsed.shardIndex, parsed.shardCount)) {
        return "--shard needs K/N, whole numbers with 1 <= K <= N <= " + std::to_string(MaxShards) + ", not " + Quoted(option.value);
    }
    parsed.hasShard = true;
    return "";
}

// The batch options; a missing name is told once the form of the command is known.
const OptionRule<PixelateArguments> pixelateRules[] = {
    {"--jobs", nullptr, true, JobsOption},
    {"--list", nullptr, true,
     [](PixelateArguments& parsed, const OptionValue& option) {
         // An empty value is stored as given; FinishBatch reports it.
         parsed.listFile = option.value;
         parsed.hasList = true;
         return std::string();
     }},
    {"--output-dir", nullptr, true,
     [](PixelateArguments& parsed, const OptionValue& option) {
         parsed.outputFolder = option.value;
         parsed.hasOutputFolder = true;
         return std::string();
     }},
    {"--shard", nullptr, true, ShardOption},
    {"--skip-existing", nullptr, false,
     [](PixelateArguments& parsed, const OptionValue&) {
         parsed.skipExisting = true;
         return std::string();
     }},
    {"--report", nullptr, true,
     [](PixelateArguments& parsed, const OptionValue& option) {
         parsed.reportFile = option.value;
         parsed.hasReport = true;
         return std::string();
     }},
};

ParseResult ParsePixelate(const std::vector<std::string>& arguments) {
    const char* const topic = "pixelate";
    PixelateArguments parsed;
    Conduct conduct;
    // Region options are tried first, then conduct flags, output-form flags and batch options.
    // Each TakeFrom sets known, so a later table is consulted only when every earlier one missed.
    const auto take = [&](const std::vector<std::string>& all, size_t& index, bool& known) {
        std::string error = parsed.regions.Take(all, index, known);
        if (!known) error = TakeFrom(conductRules, conduct, all, index, known);
        if (!known) error = TakeFrom(outputFormRules, conduct, all, index, known);
        if (!known) error = TakeFrom(pixelateRules, parsed, all, index, known);
        return error;
    };
    bool help = false;
    std::string error;
    if (!ScanArguments(arguments, parsed.positional, take, help, error)) return Failure(error, topic);
    if (help) return HelpFor(topic);
    // Either batch option makes a batch. Without them, FinishPixelate refuses any batch-only
    // option.
    if (parsed.hasList || parsed.hasOutputFolder) return FinishBatch(parsed, conduct);
    return FinishPixelate(parsed, conduct);
}

// "50%" and "WxH" stand for the mode and size; true when `text` has one of those forms.
bool ParseSizeShorthand(const std::string& text, RescaleJob& job) {
    // Example: "50%" sets mode P and size 50; "640x480" sets mode W, size 640 and fitHeight 480.
    // The caller checks the size's lower bound and this function checks the height's. A text with
    // neither form fails, and so does "x480".
    if (!text.empty() && text.back() == '%') {
        job.mode = 'P';
        return ParseInt32(text.substr(0, text.size() - 1), job.size);
    }
    const size_t times = text.find('x');
    if (times == std::string::npos) return false;
    job.mode = 'W';
    return ParseInt32(text.substr(0, times), job.size) &&
           ParseInt32(text.substr(times + 1), job.fitHeight) && job.fitHeight >= 1;
}

ParseResult ParseRescale(const std::vector<std::string>& arguments) {
    const char* const topic = "rescale";
    std::vector<std::string> positional;
    Conduct conduct;
    // A rescaled picture has no warnings for --strict to act on.
    const auto take = [&](const std::vector<std::string>& all, size_t& index, bool& known) {
        // known stays false for --strict, so ScanArguments refuses it as an unknown option. Every
        // other option goes to the conduct flags.
        known = false;
        return all[index] == "--strict" ? std::string() : TakeFrom(conductRules, conduct, all, index, known);
    };
    bool help = false;
    std::string error;
    if (!ScanArguments(arguments, positional, take, help, error)) return Failure(error, topic);
    if (help) return HelpFor(topic);
    // Three positionals are the shorthand form. A one-character third one is taken as a MODE
    // missing its SIZE and reported as the wrong count.
    const bool modeWithoutSize = positional.size() == 3 && positional[2].size() == 1;
    if ((positional.size() != 3 && positional.size() != 4) || modeWithoutSize) {
        return Failure("expected INPUT OUTPUT MODE SIZE, or INPUT OUTPUT with a size such as 50% or "
                       "640x480",
                       topic);
    }
    if (positional[0].empty() || positional[1].empty()) {
        return Failure("INPUT and OUTPUT must be file names, not empty", topic);
    }
    Command command{};
    command.kind = CommandKind::Rescale;
    command.conduct = conduct;
    // Starts with mode P and zero sizes. Either the shorthand or the MODE and SIZE positionals
    // overwrite them.
    command.rescale = RescaleJob{positional[0], positional[1], 'P', 0, 0};
    if (positional.size() == 3) {
        if (!ParseSizeShorthand(positional[2], command.rescale) || command.rescale.size < 1) {
            return Failure("the size must be a percentage such as 50% or a box such as 640x480, "
                           "from 1 up, not " + Quoted(positional[2]),
                           topic);
        }
        return Success(command);
    }
    const std::string& mode = positional[2];
    // The length is checked before IsRescaleMode, so a word such as "width" gets the one-letter
    // message.
    if (mode.size() != 1) {
        return Failure("MODE must be one letter, P, W, H or F, not " + Quoted(mode), topic);
    }
    if (!IsRescaleMode(mode[0])) {
        ParseResult result = Failure("Rastero Error: Unknown rescale mode " + mode + " requested", topic);
        result.ownWords = true;
        return result;
    }
    command.rescale.mode = mode[0];
    // The upper bound in the message is the int32 limit that ParseInt32 enforces.
    if (!ParseInt32(positional[3], command.rescale.size) || command.rescale.size < 1) {
        return Failure("SIZE must be a whole number from 1 to 2147483647, not " + Quoted(positional[3]),
                       topic);
    }
    return Success(command);
}

const OptionRule<InfoRequest> infoRules[] = {
    {"--json", nullptr, false,
     [](InfoRequest& request, const OptionValue&) {
         request.json = true;
         return std::string();
     }},
};

ParseResult ParseInfo(const std::vector<std::string>& arguments) {
    const char* const topic = "info";
    Command command{};
    command.kind = CommandKind::Info;
    // All positionals are files and --json is the only table option. Conduct flags such as --quiet
    // are therefore unknown here.
    command.info.json = false;
    const auto take = [&](const std::vector<std::string>& all, size_t& index, bool& known) {
        return TakeFrom(infoRules, command.info, all, index, known);
    };
    bool help = false;
    std::string error;
    if (!ScanArguments(arguments, command.info.files, take, help, error)) return Failure(error, topic);
    if (help) return HelpFor(topic);
    if (command.info.files.empty()) return Failure("expected at least one FILE", topic);
    return Success(command);
}

struct ReviewArguments {
    ReviewRequest request;
    // Tells an -o with an empty value from a missing -o, though both end in the same message.
    bool hasOutput = false;
};

const OptionRule<ReviewArguments> reviewRules[] = {
    {"--output", "-o", true,
     [](ReviewArguments& parsed, const OptionValue& option) {
         parsed.request.output = option.value;
         parsed.hasOutput = true;
         return std::string();
     }},
};

ParseResult ParseReview(const std::vector<std::string>& arguments) {
    const char* const topic = "review";
    Command command{};
    command.kind = CommandKind::Review;
    ReviewArguments parsed;
    // A sheet has no warnings for --strict to act on, nor a painted area for --verbose to tell.
    const auto take = [&](const std::vector<std::string>& all, size_t& index, bool& known) {
        // --strict, -v and --verbose return with known false and are refused as unknown. -v is
        // caught here before the conduct table, which would otherwise accept it.
        known = false;
        const std::string& argument = all[index];
        if (argument == "--strict" || argument == "-v" || argument == "--verbose") return std::string();
        std::string error = TakeFrom(reviewRules, parsed, all, index, known);
        if (!known) error = TakeFrom(conductRules, command.conduct, all, index, known);
        return error;
    };
    bool help = false;
    std::string error;
    if (!ScanArguments(arguments, parsed.request.reports, take, help, error)) return Failure(error, topic);
    if (help) return HelpFor(topic);
    command.review = parsed.request;
    const bool hasOutput = parsed.hasOutput;
    if (command.review.reports.empty()) return Failure("expected at least one REPORT", topic);
    if (AnyEmpty(command.review.reports)) return Failure("REPORT must be a file name, not empty", topic);
    if (!hasOutput || command.review.output.empty()) {
        return Failure("expected -o SHEET, the page to write (- for standard output)", topic);
    }
    return Success(command);
}

}  // namespace

// Accepts an optional '+' or '-' followed by decimal digits that fill the whole text, with no
// spaces. "+-5", "+", "" and "12a" fail. Any number outside int32 also fails, since from_chars
// reports it as out of range. value is written only on success.
bool ParseInt32(const std::string& text, int32_t& value) {
    const char* first = text.data();
    const char* const last = text.data() + text.size();
    // from_chars takes a minus sign but not a plus sign.
    if (first != last && *first == '+') {
        ++first;
        if (first != last && *first == '-') return false;
    }
    int32_t parsed = 0;
    const auto [end, error] = std::from_chars(first, last, parsed);
    if (error != std::errc() || end != last || first == last) return false;
    value = parsed;
    return true;
}

bool ParseAmount(const std::string& text, int32_t least, int32_t& amount, bool& percent) {
    const bool hasPercent = !text.empty() && text.back() == '%';
    int32_t parsed = 0;
    // Example: "20%" gives amount 20 and percent true. "%" alone leaves an empty number and fails,
    // and so does a value below least.
    if (!ParseInt32(hasPercent ? text.substr(0, text.size() - 1) : text, parsed) || parsed < least) return false;
    amount = parsed;
    percent = hasPercent;
    return true;
}

// Example: "2/4" gives index 2 of 4, while "0/4", "5/4", "2/" and "1/2/3" fail. ParseInt32 still
// runs after the digit check to catch numbers too large for int32.
bool ParseShard(const std::string& text, int32_t& index, int32_t& count) {
    const size_t slash = text.find('/');
    if (slash == std::string::npos) return false;
    int32_t k = 0;
    int32_t n = 0;
    // Signs would let "+1/+4" through; a scheduler's numbers never carry one.
    const auto digitsOnly = [](const std::string& part) {
        return !part.empty() && part.find_first_not_of("0123456789") == std::string::npos;
    };
    const std::string first = text.substr(0, slash);
    const std::string second = text.substr(slash + 1);
    if (!digitsOnly(first) || !digitsOnly(second) || !ParseInt32(first, k) || !ParseInt32(second, n)) return false;
    if (k < 1 || n < k || n > MaxShards) return false;
    index = k;
    count = n;
    return true;
}

// Takes exactly four comma-separated integers: parts 0 to 2 must end at a comma and part 3 must
// have none. So "1,2,3" and "1,2,3,4,5" both fail, as do empty parts. Corners may be negative, and
// no order between them is checked.
bool ParseRectangle(const std::string& text, Rectangle& rectangle) {
    int32_t corners[4] = {};
    size_t start = 0;
    for (size_t i = 0; i < 4; ++i) {
        const size_t comma = text.find(',', start);
        const bool last = i == 3;
        if (last != (comma == std::string::npos)) return false;
        const size_t end = last ? text.size() : comma;
        if (!ParseInt32(text.substr(start, end - start), corners[i])) return false;
        start = end + 1;
    }
    rectangle = Rectangle{corners[0], corners[1], corners[2], corners[3]};
    return true;
}

// Example: "120x40+10+300" gives times 3, xSign 6 and ySign 9, so width "120", height "40", X
// "+10" and Y "+300". The Rectangle holds X and Y in left and top and the width and height in
// right and bottom, as RegionText reads them back. A minus sign right after 'x' becomes xSign and
// leaves the height empty, so a negative height fails.
bool ParseBox(const std::string& text, Rectangle& box) {
    // W and H are plain digits; X and Y each start with their sign.
    const size_t times = text.find('x');
    if (times == std::string::npos) return false;
    const size_t xSign = text.find_first_of("+-", times);
    if (xSign == std::string::npos) return false;
    const size_t ySign = text.find_first_of("+-", xSign + 1);
    if (ySign == std::string::npos) return false;
    const std::string width = text.substr(0, times);
    const std::string height = text.substr(times + 1, xSign - times - 1);
    if (width.empty() || height.empty() || width[0] == '-' || width[0] == '+' || height[0] == '+') return false;
    int32_t values[4] = {};
    if (!ParseInt32(width, values[2]) || !ParseInt32(height, values[3]) ||
        !ParseInt32(text.substr(xSign, ySign - xSign), values[0]) ||
        !ParseInt32(text.substr(ySign), values[1])) {
        return false;
    }
    if (values[2] < 1 || values[3] < 1) return false;
    box = Rectangle{values[0], values[1], values[2], values[3]};
    return true;
}

namespace {

struct NamedColor {
    const char* name;
    uint8_t red;
    uint8_t green;
    uint8_t blue;
};

// Lookup is exact after lowering, so grey and gray both work. green is 0,128,0, not full
// intensity.
const NamedColor namedColors[] = {
    {"black", 0, 0, 0},     {"white", 255, 255, 255}, {"grey", 128, 128, 128},
    {"gray", 128, 128, 128}, {"red", 255, 0, 0},      {"green", 0, 128, 0},
    {"blue", 0, 0, 255},    {"yellow", 255, 255, 0},  {"cyan", 0, 255, 255},
    {"magenta", 255, 0, 255},
};

int HexDigit(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

// Only ASCII letters are lowered; other bytes stay as they are.
std::string Lowered(std::string text) {
    for (char& c : text) {
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    }
    return text;
}

}  // namespace

// Example: "#FF8000" gives channels 255,128,0, stored blue first as BmpPixel{0,128,255,0}, and the
// fourth byte is always 0. Any text that is not seven characters starting with '#' goes to the
// names, matched without regard to case, so "#fff" fails.
bool ParseColor(const std::string& text, BmpPixel& color) {
    if (text.size() == 7 && text[0] == '#') {
        int channels[3] = {};
        for (size_t i = 0; i < 3; ++i) {
            const int high = HexDigit(text[1 + 2 * i]);
            const int low = HexDigit(text[2 + 2 * i]);
            if (high < 0 || low < 0) return false;
            channels[i] = high * 16 + low;
        }
        color = BmpPixel{static_cast<uint8_t>(channels[2]), static_cast<uint8_t>(channels[1]),
                         static_cast<uint8_t>(channels[0]), 0};
        return true;
    }
    const std::string lowered = Lowered(text);
    for (const NamedColor& named : namedColors) {
        if (lowered == named.name) {
            color = BmpPixel{named.blue, named.green, named.red, 0};
            return true;
        }
    }
    return false;
}

// Writes a region back in the form it was given. A box becomes WxH with X and Y each carrying a
// sign: width 120 and height 40 at -5,300 gives "120x40-5+300". A rectangle becomes L,T,R,B.
std::string RegionText(const Region& region) {
    const Rectangle& r = region.rectangle;
    if (region.shape == Shape::Box) {
        const auto signed_ = [](int32_t v) { return (v < 0 ? "" : "+") + std::to_string(v); };
        return std::to_string(r.right) + "x" + std::to_string(r.bottom) + signed_(r.left) + signed_(r.top);
    }
    return std::to_string(r.left) + "," + std::to_string(r.top) + "," + std::to_string(r.right) + "," +
           std::to_string(r.bottom);
}

// A percentage cell wins over the pixel count. This matches CellOption, which zeroes cellPercent
// whenever pixels are given.
std::string CellText(const Region& region) {
    return region.cellPercent > 0 ? std::to_string(region.cellPercent) + "%" : std::to_string(region.cell);
}

std::string GrowthText(const Growth& growth) { return std::to_string(growth.amount) + (growth.percent ? "%" : ""); }

// Each bit copies its whole group of fields: cell with cellPercent, and fill with color. A setting
// therefore never arrives half from one source and half from another.
void CopySetting(Region& to, const Region& from, unsigned setting) {
    if (setting & CellSetting) {
        to.cell = from.cell;
        to.cellPercent = from.cellPercent;
    }
    if (setting & PaintSetting) {
        to.fill = from.fill;
        to.color = from.color;
    }
    if (setting & GrowSetting) to.grow = from.grow;
    if (setting & ColourSetting) to.mean = from.mean;
}

// The region takes every current setting, but given records which ones options had set by now.
// trailing resets, since any setting seen after this region belongs to the ones that follow.
void RegionParser::Add(Shape shape, const Rectangle& rectangle) {
    Region region = current.settings;
    region.shape = shape;
    region.rectangle = rectangle;
    regions.push_back(region);
    given.push_back(current.given);
    trailing = 0;
}

// current.given gathers every setting given so far; trailing gathers only those given since the
// last region.
void RegionParser::Set(unsigned setting) {
    current.given |= setting;
    trailing |= setting;
}

namespace {

std::string RectOption(RegionParser& parser, const OptionValue& option) {
    Rectangle rectangle{};
    if (!option.hasValue || !ParseRectangle(option.value, rectangle)) {
        return "--rect needs four whole numbers LEFT,TOP,RIGHT,BOTTOM, not " + Quoted(option.value);
    }
    parser.Add(Shape::Rectangle, rectangle);
    return "";
}

std::string BoxOption(RegionParser& parser, const OptionValue& option) {
    Rectangle box{};
    if (!option.hasValue || !ParseBox(option.value, box)) {
        return "--box needs WIDTHxHEIGHT+X+Y (width and height from 1, such as 120x40+10+300), "
               "not " + Quoted(option.value);
    }
    parser.Add(Shape::Box, box);
    return "";
}

// A pixel count clears cellPercent. A percentage leaves the old pixel count in cell, where
// CellText ignores it.
std::string CellOption(RegionParser& parser, const OptionValue& option) {
    int32_t amount = 0;
    bool percent = false;
    if (!option.hasValue || !ParseAmount(option.value, 1, amount, percent)) {
        return "--cell needs a whole number of pixels from 1 to 2147483647, or a percentage of the "
               "region's shorter side such as 25%, not " + Quoted(option.value);
    }
    Region& settings = parser.current.settings;
    settings.cellPercent = percent ? amount : 0;
    if (!percent) settings.cell = amount;
    parser.Set(CellSetting);
    return "";
}

std::string FillOption(RegionParser& parser, const OptionValue& option) {
    Region& settings = parser.current.settings;
    if (!option.hasValue || !ParseColor(option.value, settings.color)) {
        return "--fill needs a colour, a name such as black or white or #RRGGBB, not " + Quoted(option.value);
    }
    settings.fill = true;
    parser.Set(PaintSetting);
    return "";
}

// Only fill is reset; the colour from an earlier --fill stays in the settings.
std::string MosaicOption(RegionParser& parser, const OptionValue&) {
    parser.current.settings.fill = false;
    parser.Set(PaintSetting);
    return "";
}

template <bool Mean>
std::string ColourOption(RegionParser& parser, const OptionValue&) {
    parser.current.settings.mean = Mean;
    parser.Set(ColourSetting);
    return "";
}

// ParseAmount writes amount and percent only on success, and its least of 0 lets "--grow 0"
// through.
std::string GrowOption(RegionParser& parser, const OptionValue& option) {
    Growth& grow = parser.current.settings.grow;
    if (!option.hasValue || !ParseAmount(option.value, 0, grow.amount, grow.percent)) {
        return "--grow needs a whole number of pixels from 0, or a percentage of the region's width "
               "and height such as 20%, not " + Quoted(option.value);
    }
    parser.Set(GrowSetting);
    return "";
}

const OptionRule<RegionParser> regionRules[] = {
    {"--rect", nullptr, true, RectOption},
    {"--box", nullptr, true, BoxOption},
    {"--cell", nullptr, true, CellOption},
    {"--fill", nullptr, true, FillOption},
    {"--mosaic", nullptr, false, MosaicOption},
    {"--grow", nullptr, true, GrowOption},
    {"--mean", nullptr, false, ColourOption<true>},
    {"--sample", nullptr, false, ColourOption<false>},
};

}  // namespace

std::string RegionParser::Take(const std::vector<std::string>& arguments, size_t& index, bool& known) {
    return TakeFrom(regionRules, *this, arguments, index, known);
}

// A setting not given before a region was added comes from current.settings if it was given after
// the last region, and from outer otherwise. Example: "--rect A --rect B --cell 8" gives both
// regions cell 8. "--rect A --cell 8 --rect B" gives B cell 8 but A the outer cell, because adding
// B emptied trailing.
std::vector<Region> RegionParser::Finish(const RegionDefaults& outer) const {
    std::vector<Region> finished = regions;
    for (size_t i = 0; i < finished.size(); ++i) {
        for (const unsigned setting : {CellSetting, PaintSetting, GrowSetting, ColourSetting}) {
            if (given[i] & setting) continue;
            CopySetting(finished[i], (trailing & setting) ? current.settings : outer.settings, setting);
        }
    }
    return finished;
}

// An empty list fails. -h, --help and --version are recognised only in the command word's place.
// For help, the topic must be one of the four commands, and arguments after it are ignored.
ParseResult ParseArguments(const std::vector<std::string>& arguments) {
    if (arguments.empty()) return Failure("no command given", "");
    const std::string& command = arguments[0];
    if (IsHelpOption(command)) return HelpFor("");
    if (command == "help") {
        const std::string topic = arguments.size() > 1 ? arguments[1] : "";
        if (!topic.empty() && topic != "pixelate" && topic != "rescale" && topic != "info" && topic != "review") {
            return Failure("unknown command " + Quoted(topic), "");
        }
        return HelpFor(topic);
    }
    if (command == "--version") {
        Command version{};
        version.kind = CommandKind::Version;
        return Success(version);
    }
    if (command == "pixelate") return ParsePixelate(arguments);
    if (command == "rescale") return ParseRescale(arguments);
    if (command == "info") return ParseInfo(arguments);
    if (command == "review") return ParseReview(arguments);
    return Failure("unknown command " + Quoted(command), "");
}

}  // namespace rastero::cli
