/*
 * Holds the fixed text of the tool's usage lines and help pages as constant strings and picks
 * among them by topic, the command name ("pixelate", "rescale", "info" or "review"), with any
 * other topic getting the whole tool's text. UsageLines gives the short usage block alone.
 * HelpText puts a command's usage block in front of its help body. UsageErrorText wraps an error
 * in the usage block and a pointer to the right --help. Only the rescale help and the version line
 * are built at run time: one from size limits and an exit status, the other from a version macro.
 */
#include "cli/HelpText.h"

#include "cli/ExitStatus.h"
#include "cli/RescaleCommand.h"
#include <rastero/BmpImage.h>

namespace rastero::cli {

namespace {

// The first four lines here are repeated word for word at the top of toolUsage, so a change to
// pixelate's forms has to be made in both strings. Every line ends in a newline, so the block can
// be followed directly by other text.
const char* const pixelateUsage =
    "usage: rastero pixelate [OPTIONS] INPUT OUTPUT REGION...\n"
    "       rastero pixelate [OPTIONS] --list FILE [--jobs N]\n"
    "       rastero pixelate [OPTIONS] --output-dir DIR REGION... [--jobs N] INPUT...\n"
    "       rastero pixelate [OPTIONS] INPUT OUTPUT LEFT TOP RIGHT BOTTOM\n"
    "       REGION: --box WxH+X+Y or --rect L,T,R,B, after the --cell, --fill, --mosaic,\n"
    "               --grow, --mean or --sample options for it\n";

// The two forms are merged into one line in toolUsage ("MODE SIZE | PERCENT% | WxH"), which has to
// be kept in step by hand.
const char* const rescaleUsage =
    "usage: rastero rescale INPUT OUTPUT MODE SIZE [-n] [-q] [-v]\n"
    "       rastero rescale INPUT OUTPUT PERCENT% | WxH [-n] [-q] [-v]\n";

// Shown alone by UsageLines("info") and followed by infoHelp in HelpText; toolUsage repeats it
// without change.
const char* const infoUsage = "usage: rastero info [--json] FILE...\n";

// toolUsage shows a shorter form of this line, without the -n and -q flags.
const char* const reviewUsage = "usage: rastero review [-n] [-q] REPORT... -o SHEET\n";

// Starts with a newline so that, placed after reviewUsage by HelpText, a blank line separates the
// usage from the description. The exit statuses 1 and 3 named at its end are written as numbers
// and are not taken from ExitStatus.
const char* const reviewHelp =
    "\n"
    "Makes one HTML page to look over a batch: from the JSON lines that pixelate --report wrote\n"
    "(one or more reports, such as a sharded run's, - for standard input), it shows the failed,\n"
    "copied and other unusual jobs first with their messages, then each written OUTPUT as a\n"
    "small picture beside its INPUT with the painted areas outlined, then the jobs skipped or\n"
    "kept. The pictures are scaled down to at most 320 pixels a side and held in the page as\n"
    "PNG data, so the page works offline in any browser and needs no other file; it has no script.\n"
    "Names in the reports are taken from the current folder, as the batch took them: run review\n"
    "where the batch ran. A picture that cannot be loaded (moved, or read from standard input)\n"
    "shows the reason in its place.\n"
    "\n"
    "options:\n"
    "  -o SHEET, --output SHEET\n"
    "                    the page to write (- for standard output); made anew, never a REPORT\n"
    "                    or a job's INPUT or OUTPUT\n"
    "  -n, --no-clobber  leave a SHEET that exists alone (and say so)\n"
    "  -q, --quiet       no notes (errors are still told)\n"
    "  -h, --help        show this help\n"
    "\n"
    "A report or lines of it that cannot be read are told and give exit status 1; the page shows\n"
    "the rest. A SHEET that cannot be written gives exit status 3.\n";

// The longest page, shown whole by "rastero pixelate --help". Its leading newline sets it off from
// pixelateUsage. The numbers in it (exit statuses 2, 5 and 6, the default cell of 20, 320 in no
// way here) are literal text, not read from the code that applies them, so they must be changed
// here when that code changes. The worked example compares a rectangle with a box: 176 48 264 144
// with cell 20 runs past 264 and 144 to 101 x 101 pixels, against 88 x 96 for the box of the same
// corners.
const char* const pixelateHelp =
    "\n"
    "Hides regions of a BMP, JPEG or PNG picture under one-colour blocks (a privacy mosaic) or one\n"
    "solid colour, and writes the result to OUTPUT in the input's own format (told by its first\n"
    "bytes), bit depth, palette and resolution. A JPEG keeps every DCT coefficient outside the\n"
    "painted blocks, its regions and cells grown to its MCU grid (a note says so); a PNG keeps its\n"
    "colour type, bit depth and palette, an interlaced one written without interlacing. Metadata\n"
    "that could leak (EXIF with its thumbnail and GPS position, XMP, comments, PNG texts and eXIf)\n"
    "is dropped; the colour profile and the orientation stay.\n"
    "\n"
    "A box (--box WxH+X+Y, as in ImageMagick) is W pixels wide and H high with its top-left pixel\n"
    "at (X, Y): blocks start every N pixels from (X, Y), each N + 1 pixels square in the colour of\n"
    "the pixel one step inside its corner, cut at the box's right and bottom edges, so nothing\n"
    "outside the box changes. Give boxes as a face detector gives them.\n"
    "A rectangle (LEFT TOP RIGHT BOTTOM, or --rect L,T,R,B) is the module's form: its blocks start\n"
    "at (LEFT, TOP) the same way and go on while their corner lies left of RIGHT and above\n"
    "BOTTOM, uncut, so they reach RIGHT and BOTTOM and up to N - 1 pixels past: 176 48 264 144\n"
    "paints 101 x 101 pixels at (176, 48), where --box 88x96+176+48 paints 88 x 96.\n"
    "Solid colour is the safer choice for text such as a licence plate: a mosaic of text can be\n"
    "undone by trying candidates.\n"
    "\n"
    "A region that paints nothing (RIGHT <= LEFT, BOTTOM <= TOP, or wholly outside the picture),\n"
    "an input whose rows end early (the missing rows load white) and 16-bit colour masks that are\n"
    "read other than they mean are warnings: the picture is written and the warning names the\n"
    "file; with --strict nothing is written instead. A job none of whose regions paints a pixel\n"
    "fails (exit status 6, nothing written): its output would show the picture unhidden.\n"
    "\n"
    "options:\n"
    "  --rect L,T,R,B  a rectangle to cover, in place of LEFT TOP RIGHT BOTTOM\n"
    "  --box WxH+X+Y   a box to cover exactly; --rect and --box may be repeated and mixed,\n"
    "                  painted in the order given, later ones over earlier ones\n"
    "  --cell N        distance between blocks, in pixels (default 20)\n"
    "  --cell N%       the distance N percent of the region's shorter side (as grown), at\n"
    "                  least 2: blocks that follow the size of a face\n"
    "  --fill COLOUR   paint in one colour instead of blocks: black, white, grey, red, green,\n"
    "                  blue, yellow, cyan, magenta or #RRGGBB, or the nearest colour the file\n"
    "                  holds (its palette's, or through its masks; a note tells)\n"
    "  --mosaic        blocks again, after --fill\n"
    "  --mean          each block in the mean colour of the pixels it covers (inside the\n"
    "                  picture and the region, as the region found them), the look of other\n"
    "                  programs' mosaics; the nearest colour the file holds\n"
    "  --sample        each block in the colour of the pixel one step inside its corner, the\n"
    "                  module's rule (the default)\n"
    "  --grow N, --grow N%\n"
    "                  enlarge each region by N pixels, or N percent of its width and height\n"
    "                  (rounded down), on each side, then cut it to the picture: a margin round\n"
    "                  a detector's tight box. A box's edges move out, its blocks starting at the\n"
    "                  new top-left corner; a rectangle's corners move out, its blocks still\n"
    "                  running past the new RIGHT and BOTTOM; a fill covers the grown area. A\n"
    "                  rectangle with no area (RIGHT <= LEFT) stays empty. 0 grows nothing.\n"
    "                  --cell, --fill, --mosaic, --grow, --mean and --sample apply to the regions\n"
    "                  after them; given after the last region, also to the regions before that\n"
    "                  none was given for\n"
    "  --strict        a warning fails the file: nothing is written, exit status 5\n"
    "  --allow-unpainted\n"
    "                  write a picture that no region painted (unchanged, with the warnings)\n"
    "                  instead of failing it, for regions meant for some pictures of a batch only\n"
    "  -q, --quiet     no warnings, progress line or notes (errors are still told)\n"
    "  -v, --verbose   tell, per file, the area each region painted (grown and cut) and its cell\n"
    "  -n, --no-clobber\n"
    "                  leave an OUTPUT that exists alone (and say so)\n"
    "  --as-module     write what the module's export writes for each job, and refuse what it\n"
    "                  refuses, instead of keeping the INPUT but its painted pixels; a job\n"
    "                  that paints nothing is written then too, as the module writes it\n"
    "  --rewrite       write each picture anew (40-byte header, plain bottom-up rows) instead\n"
    "                  of keeping the INPUT's bytes: no header field, profile, gap or trailing\n"
    "                  byte of the INPUT goes with it (--as-module, if given too, wins);\n"
    "                  --as-module and --rewrite write BMP files alone and refuse JPEG and PNG\n"
    "  --keep-metadata keep a JPEG's or PNG's metadata that holds no thumbnail (comments, XMP,\n"
    "                  EXIF but its thumbnail, PNG texts), not only its profile and orientation\n"
    "  --displayed     the regions are in a JPEG as displayed after its EXIF orientation (as\n"
    "                  OpenCV's imread gives it), not in its stored pixels; a PNG has none\n"
    "  --list FILE     pixelate many files: FILE (- for standard input) has one job a line,\n"
    "                  INPUT OUTPUT LEFT TOP RIGHT BOTTOM, or INPUT OUTPUT and regions with their\n"
    "                  own --cell, --fill, --mosaic, --grow, --mean and --sample (and the job's\n"
    "                  --keep-metadata and --displayed), or INPUT OUTPUT alone to copy a file\n"
    "                  with nothing to hide; those options on the command line are the lines'\n"
    "                  defaults\n"
    "  --output-dir DIR\n"
    "                  pixelate every INPUT with the same regions, each written to DIR under its\n"
    "                  own file name; DIR must exist\n"
    "  --jobs N        files processed at once in a batch (default: one per core)\n"
    "  --shard K/N     run only the batch's jobs K, K + N, K + 2N, ... (1 <= K <= N): the runs of\n"
    "                  shards 1 to N, on one machine or many, do every job once\n"
    "  --skip-existing\n"
    "                  skip a job whose OUTPUT this same job wrote, unchanged since, so that a\n"
    "                  batch run again finishes only what is missing or stale\n"
    "  --report FILE   one JSON line per finished job in FILE (- for standard output)\n"
    "  -h, --help      show this help\n"
    "\n"
    "Inputs: BMP files of 1, 2, 4, 8, 16, 24, 32 or 64 bits per pixel, uncompressed or RLE8,\n"
    "RLE4 or RLE24, bottom-up or top-down, with Windows or OS/2 headers. An uncompressed file\n"
    "keeps everything but its painted pixels: headers, palette, masks, depth, row order and any\n"
    "other bytes; a block takes the stored value of its sample pixel, a fill the nearest colour\n"
    "the file holds (a note tells when it is not the one asked for). Only the rows painted are\n"
    "read and rewritten, on a copy of INPUT that shares its blocks where the file system can.\n"
    "An RLE8 or RLE4 file keeps its codes but for the rows painted, encoded again. RLE24 and\n"
    "top-down run-length files, uncompressed files whose rows end early, and pictures read\n"
    "from or written to standard streams are written uncompressed and bottom-up (RLE8 at 8\n"
    "bits, RLE4 and 2 bits at 4, 64 bits at 32, RLE24 at 24), as --as-module writes every file.\n"
    "INPUT - reads standard input and OUTPUT - writes standard output (never a terminal); both\n"
    "stream, but with --strict a picture for standard output is held in memory until judged.\n"
    "In a batch, - is a file name.\n"
    "\n"
    "Batches: the fields of a list line are separated by spaces or tabs. A path with spaces goes\n"
    "in double quotes, inside which \\\" is a quote and \\\\ a backslash. A field starting with #\n"
    "begins a comment to the end of the line (except the colour after --fill), so blank lines\n"
    "and comment lines are skipped; relative paths start at the current folder. For example\n"
    "    photo.bmp hidden.bmp --box 90x100+170+40 --fill black --box 70x20+230+250  # face, plate\n"
    "hides a face under blocks and a plate under black, and\n"
    "    empty.bmp shown.bmp  # nothing to hide\n"
    "copies empty.bmp unchanged (report status copied). Bad lines (each told, up to 20), two\n"
    "jobs with one output, or one job's output as another's input are an error (exit status 2),\n"
    "and nothing runs.\n"
    "Otherwise every file is tried: each failure is told as it happens and listed at the end with\n"
    "the count of warnings, and the exit status is the worst one. On a terminal a progress line\n"
    "counts the files done. Ctrl-C starts no more files and lets the running ones finish, then\n"
    "names the files written; a second Ctrl-C stops at once.\n"
    "\n"
    "Every shard checks the whole batch, so all refuse a bad one alike. Each OUTPUT records in\n"
    "its extended attribute user.rastero.job the INPUT's device, inode, size and modification\n"
    "time, the regions with their cells and colours, and its own state once written;\n"
    "--skip-existing skips a job only when that record names the same job and the OUTPUT (a\n"
    "regular file, or a link to one) is unchanged. A changed region or INPUT, an OUTPUT changed\n"
    "by hand, and one without a record (no extended attributes there, not Linux) run again, as\n"
    "does a job whose OUTPUT is its INPUT; with --no-clobber too, an OUTPUT not up to date is left\n"
    "alone. A report line, written as the job ends: {\"job\" (its position in the batch, from 1),\n"
    "\"input\", \"output\", \"status\" (written, copied, skipped, kept by --no-clobber, failed,\n"
    "unpainted: failed as no region painted a pixel), \"exitCode\", \"warnings\", \"messages\",\n"
    "\"painted\": [{\"region\" (as given), \"cell\", \"left\", \"top\", \"width\", \"height\" (as\n"
    "painted: grown and cut to the picture)}], \"milliseconds\"}.\n"
    "Name bytes that are not UTF-8 appear as \\udc80 to \\udcff (Python's surrogateescape).\n"
    "The report is emptied and written in place; it may not be the list (standard input\n"
    "included, by any name) or a job's file, and is refused where an output would be.\n";

// Ends with a newline and no blank line because HelpText appends RescaleLimits directly after it,
// then rescaleOptions, which opens with its own blank line.
const char* const rescaleHelp =
    "\n"
    "Resizes a BMP picture by bilinear interpolation, the corners lined up, and writes it to\n"
    "OUTPUT as a 24-bit picture with the input's resolution.\n"
    "\n"
    "MODE is one letter, in either case, and says what SIZE (a whole number from 1) is:\n"
    "  P  a percentage of both sides\n"
    "  W  the new width; the height follows the proportions\n"
    "  H  the new height; the width follows the proportions\n"
    "  F  the new length of the longer side (a square goes by its height)\n"
    "A side that would come out below 1 pixel becomes 1.\n"
    "In place of MODE SIZE, PERCENT% is P PERCENT, and WxH fits the picture inside W x H keeping\n"
    "its proportions: W W when the height then fits, else H H (so one side may be smaller).\n"
    "INPUT - reads standard input and OUTPUT - writes standard output (never a terminal).\n";

// Kept apart from rescaleHelp so that the limits sentence built at run time can sit between the
// description and the options.
const char* const rescaleOptions =
    "\n"
    "options:\n"
    "  -n, --no-clobber  leave an OUTPUT that exists alone (and say so)\n"
    "  -q, --quiet       no notes (errors are still told)\n"
    "  -v, --verbose     tell the size written\n"
    "  -h, --help        show this help\n";

// Built at run time, unlike the other pages, so that the limits and the exit status shown always
// match the constants the rescale code checks against.
std::string RescaleLimits() {
    // Three numbers are turned into text. The exit status comes from the enum and turns into "4"
    // for TooLarge. The "\n" inside the middle literal breaks the sentence into two lines of help
    // text, and the string ends with a newline so that rescaleOptions can follow it.
    return "A result may have at most " + std::to_string(MaxPixelCount) + " pixels and " +
           std::to_string(MaxRescaledWidth) + " columns; a larger one\nis refused with exit status " +
           std::to_string(static_cast<int>(ExitStatus::TooLarge)) + ".\n";
}

// The field-name ranges in the --json line ("bfType" .. "bfOffBits", "biSize" .. "biClrImportant")
// stand for the whole run of header fields written between those names.
const char* const infoHelp =
    "\n"
    "Shows the file header and the info header of each BMP file under their published field\n"
    "names, its bit depth, whether it can be pixelated (and why the module itself refuses it,\n"
    "if it does), whether its rows end early, and its variant: header kind, compression, row\n"
    "order and masks.\n"
    "\n"
    "options:\n"
    "  --json      one JSON object a line per file: {\"file\", \"fileHeader\": {\"bfType\" ..\n"
    "              \"bfOffBits\"}, \"infoHeader\": {\"biSize\" .. \"biClrImportant\"}, \"depth\",\n"
    "              \"missingRows\", \"variant\", \"module\": {\"accepts\", \"reason\"}, \"tool\":\n"
    "              {\"accepts\", \"reason\"}}\n"
    "  -h, --help  show this help\n";

// Shown when no command or an unknown one is given. Its lines repeat each command's own usage
// string, shortened for rescale and review, and it adds the --help and --version line that only
// the top level accepts.
const char* const toolUsage =
    "usage: rastero pixelate [OPTIONS] INPUT OUTPUT REGION...\n"
    "       rastero pixelate [OPTIONS] --list FILE [--jobs N]\n"
    "       rastero pixelate [OPTIONS] --output-dir DIR REGION... [--jobs N] INPUT...\n"
    "       rastero pixelate [OPTIONS] INPUT OUTPUT LEFT TOP RIGHT BOTTOM\n"
    "       rastero rescale INPUT OUTPUT MODE SIZE | PERCENT% | WxH\n"
    "       rastero info [--json] FILE...\n"
    "       rastero review REPORT... -o SHEET\n"
    "       rastero --help | --version\n";

// The exit status numbers are typed here to match the values in ExitStatus (0 to 6). Adding or
// renumbering a status there needs this list edited too. The one exception is rescale's 4, which
// RescaleLimits also derives.
const char* const toolHelp =
    "\n"
    "Rastero pixelates regions of BMP pictures, resizes them, shows their headers and makes a\n"
    "page to look over a batch.\n"
    "\n"
    "commands:\n"
    "  pixelate  hide regions under blocks or one colour and write a new BMP file\n"
    "  rescale   resize a BMP picture and write it as a 24-bit BMP file\n"
    "  info      show the headers of BMP files\n"
    "  review    make an HTML page to look over a batch's results, from its reports\n"
    "\n"
    "Run \"rastero COMMAND --help\" for a command's options.\n"
    "\n"
    "exit status: 0 success, 1 an input cannot be loaded, 2 usage error,\n"
    "             3 an output cannot be written, 4 the rescaled picture would be too large,\n"
    "             5 a warning with --strict (nothing was written),\n"
    "             6 no region painted a pixel (nothing was written; pixelate --allow-unpainted);\n"
    "             a batch exits with the worst status of its files;\n"
    "             stopped by a signal (Ctrl-C), it ends as that signal ends a program\n";

}  // namespace

// Compares the topic against each command name in turn and falls back to toolUsage for anything
// else, the empty string included. The returned C string is copied into the std::string result.
std::string UsageLines(const std::string& topic) {
    if (topic == "pixelate") return pixelateUsage;
    if (topic == "rescale") return rescaleUsage;
    if (topic == "info") return infoUsage;
    if (topic == "review") return reviewUsage;
    return toolUsage;
}

// Each command's page is its usage block followed by its help body. The first piece is wrapped in
// std::string so that the following + operators join strings, not two pointers, which would not
// compile. An unknown or empty topic gets the tool's overview, as in UsageLines.
std::string HelpText(const std::string& topic) {
    if (topic == "pixelate") return std::string(pixelateUsage) + pixelateHelp;
    // The only page in four pieces: usage, description, the limits sentence computed by
    // RescaleLimits, then the options list.
    if (topic == "rescale") return std::string(rescaleUsage) + rescaleHelp + RescaleLimits() + rescaleOptions;
    if (topic == "info") return std::string(infoUsage) + infoHelp;
    if (topic == "review") return std::string(reviewUsage) + reviewHelp;
    // Reached for the empty topic and for any name not matched above, so "rastero --help" and a
    // mistyped command both show the list of commands.
    return std::string(toolUsage) + toolHelp;
}

// Builds what the tool prints on a usage error: an optional problem line, the topic's usage block,
// and a line naming the --help to run. For example, error "missing OUTPUT", topic "info" and
// ownWords false give "rastero: missing OUTPUT", then "usage: rastero info [--json] FILE...", then
// "Run \"rastero info --help\" for more.", each on its own line.
std::string UsageErrorText(const std::string& error, const std::string& topic, bool ownWords) {
    // An empty topic points at the top-level help. Any other topic is put into the command as
    // given, even one that UsageLines does not know and answers with toolUsage.
    const std::string helpCommand = topic.empty() ? "rastero --help" : "rastero " + topic + " --help";
    // An empty error gives no problem line at all, only the usage and the pointer. With ownWords
    // the caller's text is printed as it stands, already worded as a full message; otherwise it
    // gets the "rastero: " prefix. In both cases a newline is added so that the usage starts on
    // its own line.
    const std::string problem =
        error.empty() ? std::string() : ownWords ? error + "\n" : "rastero: " + error + "\n";
    // The usage block already ends in a newline, so the "Run" line always starts on a line of its
    // own.
    return problem + UsageLines(topic) + "Run \"" + helpCommand + "\" for more.\n";
}

// RASTERO_VERSION must expand to a string literal, since it is joined to the literals around it at
// compile time, with no + operator. The result ends in a newline like every other text here.
std::string VersionText() { return "rastero " RASTERO_VERSION "\n"; }

}  // namespace rastero::cli
