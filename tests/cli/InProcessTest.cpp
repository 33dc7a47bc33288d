// The tool's pieces called in this process, where a test can set the warnings switch or stand in
// for a terminal.
#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <sstream>
#include <string>
#include <vector>

#include "cli/BatchCommand.h"
#include "cli/Diagnosis.h"
#include "cli/InfoCommand.h"
#include "cli/Quoting.h"
#include "cli/Tool.h"
#include "ops/FileMosaic.h"
#include <rastero/Warnings.h>
#include "tests/bmpfile/BmpFixture.h"
#include "tests/support/PatternFiles.h"
#include "tests/support/TempFolder.h"

namespace rastero::cli {
namespace {

TEST(InProcessTest, JsonStringsAreValidUtf8WhateverTheFileName) {
    struct Case { const char* name; std::string text; std::string want; };
    const Case cases[] = {
        {"plain", "a b.bmp", "\"a b.bmp\""},
        {"quote, backslash and control", "a\"\\\n", "\"a\\\"\\\\\\u000a\""},
        {"escape, DEL and C1 controls", "\x1b[0m\x7f\xC2\x9B\xC2\xA0", "\"\\u001b[0m\\u007f\\u009b\xC2\xA0\""},
        {"accented and CJK kept", "caf\xC3\xA9/\xE5\x86\x99", "\"caf\xC3\xA9/\xE5\x86\x99\""},
        {"four-byte sequence kept", "\xF0\x9F\x98\x80", "\"\xF0\x9F\x98\x80\""},
        {"stray byte", "a\xFF" "b", "\"a\\ufffdb\""},
        {"cut sequence", "a\xE5\x86", "\"a\\ufffd\\ufffd\""},
        {"overlong slash", "\xC0\xAF", "\"\\ufffd\\ufffd\""},
        {"surrogate", "\xED\xA0\x80", "\"\\ufffd\\ufffd\\ufffd\""},
    };
    for (const Case& c : cases) {
        // The case name goes into the failure message, since the loop would otherwise hide which
        // case failed.
        EXPECT_EQ(JsonString(c.text), c.want) << c.name;
    }
}

// A name is shown so that none of its bytes acts on a terminal or starts a line of its own, and a
// shell reads the shown form back as the name.
TEST(InProcessTest, NamesWithControlsAreShownShellEscaped) {
    // Quoted keeps the double-quoted form unless the name holds a control or a byte that is not
    // UTF-8. Then it switches to shell quoting: plain runs go in single quotes and control runs in
    // $'...' segments, with a named escape where one exists and three-digit octal otherwise. A
    // single quote is written '\'' inside a plain run and \' inside a $'' segment, as the it's
    // case shows.
    struct Case { const char* name; std::string text; std::string quoted; };
    const Case cases[] = {
        {"plain, in double quotes", "a b.bmp", "\"a b.bmp\""},
        {"UTF-8 and a no-break space kept", "caf\xC3\xA9\xC2\xA0.bmp", "\"caf\xC3\xA9\xC2\xA0.bmp\""},
        {"line break", "a\nb", "'a'$'\\n''b'"},
        {"forged message", "x.bmp\nrastero: done", "'x.bmp'$'\\n''rastero: done'"},
        {"escape sequence", "\x1b[31mred", "$'\\033''[31mred'"},
        {"named escapes, then octal", "\a\b\t\v\f\r\x01", "$'\\a\\b\\t\\v\\f\\r\\001'"},
        {"DEL and a C1 control", "a\x7f\xC2\x9B", "'a'$'\\177\\302\\233'"},
        {"a byte that is no UTF-8", "caf\xE9", "'caf'$'\\351'"},
        {"single quotes beside controls", "it's\n'", "'it'\\''s'$'\\n\\''"},
        {"only a control", "\n", "$'\\n'"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(Quoted(c.text), c.quoted) << c.name;
        // A leading double quote marks the plain form. Printable then returns the raw text, and
        // otherwise the same shell-escaped form as Quoted.
        const bool escaped = c.quoted.front() != '"';
        EXPECT_EQ(Printable(c.text), escaped ? c.quoted : c.text) << c.name;
    }
}

// Runs rescale twice with the unknown mode x. With warnings off, only the usage text may appear.
// With them on, the error line must come first and the usage text right after it.
TEST(InProcessTest, UnknownRescaleModeIsSilentWhileWarningsAreOff) {
    std::istringstream in;
    std::ostringstream out;
    std::ostringstream errors;
    const ToolStreams streams{in, out, errors, false};
    const std::vector<std::string> arguments = {"rescale", "a.bmp", "b.bmp", "x", "50"};
    DisableWarnings();
    const ExitStatus silenced = RunTool(arguments, streams);
    // Warnings are switched back on straight after the call and before any check, so the second
    // run below sees them on.
    EnableWarnings();
    EXPECT_EQ(silenced, ExitStatus::UsageError);
    EXPECT_EQ(errors.str(), "usage: rastero rescale INPUT OUTPUT MODE SIZE [-n] [-q] [-v]\n"
                            "       rastero rescale INPUT OUTPUT PERCENT% | WxH [-n] [-q] [-v]\n"
                            "Run \"rastero rescale --help\" for more.\n");
    // Cleared so the second run's output is judged by itself.
    errors.str("");
    EXPECT_EQ(RunTool(arguments, streams), ExitStatus::UsageError);
    // rfind with position 0 is a starts-with test: the error line must open the output and be
    // followed at once by the usage text.
    EXPECT_EQ(errors.str().rfind("Rastero Error: Unknown rescale mode x requested\nusage:", 0), 0u) << errors.str();
}

// Each reason a header is refused, reached by a crafted header: the reader and the stream refuse
// exactly when the check gives a reason, and the tool says the reason's own words.
TEST(InProcessTest, EachHeaderRefusalHasItsMessage) {
    // patch edits the fixture before it is written, and cutAt is the length the file is cut to.
    // want is the refusal ReadHead must report, and message is its wording.
    struct Case {
        const char* name;
        int32_t depth;
        std::function<void(BmpFixture&)> patch;
        size_t cutAt;
        LoadRefusal want;
        std::string message;
    };
    // SIZE_MAX marks a file left whole; no fixture is that long, so it never names a real cut.
    const size_t whole = SIZE_MAX;
    // Lifts an edit of the info header alone into a patch on the whole fixture.
    const auto info = [](std::function<void(BmpInfoHeader&)> change) {
        return [change](BmpFixture& f) { change(f.info); };
    };
    const auto none = [](BmpFixture&) {};
    // The two 12-byte cases show the old header is named only when the header is refused anyway:
    // alone it passes, but with depth 2 the message blames the header, not the depth. The fixture
    // is 4 x 3, so width 0 reads 0 x 3. 20000 x 20000 is 400000000 pixels, above the cap of
    // 268435456, which is 2 to the 28th.
    const std::vector<Case> cases = {
        {"plain", 24, none, whole, LoadRefusal::None, ""},
        {"a 12-byte info header alone refuses nothing", 24, info([](BmpInfoHeader& h) { h.biSize = 12; }), whole,
         LoadRefusal::None, ""},
        {"signature", 24, [](BmpFixture& f) { f.fileHeader.bfType = 0x4142; }, whole, LoadRefusal::NotBitmap,
         "it is not a BMP file (it does not start with \"BM\")"},
        {"cut inside the info header", 24, none, 30, LoadRefusal::Truncated,
         "the file ends inside its headers (30 bytes; a BMP file has at least 54)"},
        {"run-length", 8, info([](BmpInfoHeader& h) { h.biCompression = BI_RLE8; }), whole, LoadRefusal::RunLength,
         "it is a compressed (run-length encoded) bitmap, which is not supported; save it uncompressed"},
        {"masks at 32 bits", 32, info([](BmpInfoHeader& h) { h.biCompression = BI_BITFIELDS; }), whole,
         LoadRefusal::MasksOutside16Bits,
         "it uses colour masks (BI_BITFIELDS) at 32 bits per pixel, which are supported at 16 bits only; save it as "
         "plain RGB"},
        {"JPEG", 24, info([](BmpInfoHeader& h) { h.biCompression = 4; }), whole, LoadRefusal::EmbeddedJpeg,
         "it holds a JPEG picture inside a BMP header, which is not supported"},
        {"PNG", 24, info([](BmpInfoHeader& h) { h.biCompression = 5; }), whole, LoadRefusal::EmbeddedPng,
         "it holds a PNG picture inside a BMP header, which is not supported"},
        {"other compression", 24, info([](BmpInfoHeader& h) { h.biCompression = 6; }), whole,
         LoadRefusal::OtherCompression, "it uses compression method 6, which is not supported; save it uncompressed"},
        {"bit depth", 24, info([](BmpInfoHeader& h) { h.biBitCount = 2; }), whole, LoadRefusal::UnsupportedDepth,
         "its bit depth of 2 bits per pixel is not supported (1, 4, 8, 16, 24 and 32 are)"},
        {"top-down", 24, info([](BmpInfoHeader& h) { h.biHeight = -3; }), whole, LoadRefusal::TopDown,
         "it is a top-down bitmap (negative height), which is not supported; save it bottom-up"},
        {"width 0", 24, info([](BmpInfoHeader& h) { h.biWidth = 0; }), whole, LoadRefusal::NotAPicture,
         "its dimensions 0 x 3 are not those of a picture"},
        {"too many pixels", 24, info([](BmpInfoHeader& h) { h.biWidth = h.biHeight = 20000; }), whole,
         LoadRefusal::TooLarge, "its dimensions 20000 x 20000 are too large (at most 268435456 pixels)"},
        {"a refused 12-byte info header", 24, info([](BmpInfoHeader& h) { h.biSize = 12; h.biBitCount = 2; }), whole,
         LoadRefusal::OldInfoHeader,
         "it has a 12-byte info header (OS/2 style), which is not supported; save it as a Windows BMP"},
    };
    TempFolder folder;
    const std::string path = folder.File("in.bmp");
    for (const Case& c : cases) {
        BmpFixture fixture = MakeFixture(4, 3, c.depth);
        c.patch(fixture);
        Bytes bytes = fixture.FileBytes();
        // Cutting at 30 bytes leaves the file inside its headers, short of the 54 bytes the
        // message names.
        if (c.cutAt != whole) bytes.resize(c.cutAt);
        WriteFileBytes(path, bytes);
        const InputHead head = ReadHead(path);
        EXPECT_EQ(static_cast<int>(head.Refusal()), static_cast<int>(c.want)) << c.name;
        EXPECT_EQ(RefusalMessage(head.Refusal(), head), c.message) << c.name;
        BmpImage image;
        // BmpImage and FileMosaic must load exactly the files the header check passes, so neither
        // accepts what ReadHead refuses or refuses what it accepts.
        EXPECT_EQ(image.LoadFile(path.c_str()), c.want == LoadRefusal::None) << c.name;
        FileMosaic mosaic;
        EXPECT_EQ(mosaic.Open(path.c_str()), c.want == LoadRefusal::None) << c.name;
        // WhyLoadFailed is asked only about refused files, where it must give the same words as
        // RefusalMessage.
        if (c.want != LoadRefusal::None) {
            EXPECT_EQ(WhyLoadFailed(path), c.message) << c.name;
        }
    }
}

// With a terminal, the progress line is rewritten in place, cleared before each message and
// before the summary, so every message still starts a line of its own.
TEST(InProcessTest, ProgressLineMakesWayForMessages) {
    // Five 30 x 30 inputs that load and one that does not exist. The run has the terminal flag set
    // and must end in LoadFailed.
    TempFolder folder;
    std::vector<PixelateJob> jobs;
    for (int32_t i = 0; i < 5; ++i) {
        const std::string input = folder.File("in" + std::to_string(i) + ".bmp");
        ASSERT_TRUE(SavePatternImage(input, 30, 30, 24, i));
        jobs.push_back(PixelateJob{input, folder.File("out" + std::to_string(i) + ".bmp"), {Region{Shape::Rectangle, {0, 0, 20, 20}, 20, false, {}}}});
    }
    const std::string missing = folder.File("missing.bmp");
    jobs.push_back(PixelateJob{missing, folder.File("out.bmp"), {Region{Shape::Rectangle, {0, 0, 20, 20}, 20, false, {}}}});
    std::ostringstream errors;
    EXPECT_EQ(RunJobs(jobs, 2, Conduct{}, errors, true), ExitStatus::LoadFailed);
    const std::string text = errors.str();
    EXPECT_NE(text.find("rastero: 6 of 6 files done, 1 failed"), std::string::npos) << text;
    // A clear is a carriage return, blanks as wide as a progress line, and another carriage
    // return. Every count here has one digit, so each progress line from 1 of 6 to 6 of 6 has this
    // same width.
    const std::string cleared = "\r" + std::string(std::string("rastero: 1 of 6 files done, 0 failed").size(), ' ') + "\r";
    const std::string message = "rastero: cannot load \"" + missing + "\": the file does not exist\n";
    const size_t at = text.find(message);
    ASSERT_NE(at, std::string::npos) << text;
    // The failure message must open the output or follow a clear directly, so it never shares a
    // line with progress text.
    EXPECT_TRUE(at == 0 || text.compare(at - cleared.size(), cleared.size(), cleared) == 0) << text;
    // The output must end with a clear and then the summary, which lists the failed file once
    // more.
    const std::string summary = cleared + "rastero: 1 of 6 files failed:\n  cannot load \"" + missing + "\"\n";
    ASSERT_GE(text.size(), summary.size());
    EXPECT_EQ(text.substr(text.size() - summary.size()), summary);
}

}  // namespace
}  // namespace rastero::cli
