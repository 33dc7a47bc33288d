/*
 * Turns batch reports, one JSON object per line, into ReportedJob values. ReadReport takes lines
 * straight from the stream buffer with a length cap and skips blank ones. It hands each line to
 * ParseReportLine and charges each kept job's size against a budget its caller shares across
 * reports. LineParser is a recursive-descent reader over one line with a single cursor: each
 * method consumes text only as it matches. Fail records just the first reason, so a specific
 * reason found deep inside outlives the general ones its callers add. Unknown members are checked
 * for form and dropped, up to MaxNesting levels deep.
 */
#include "cli/ReviewReport.h"

#include <charconv>
#include <string>
#include <utility>

namespace rastero::cli {

namespace {

// Unknown members may nest; deeper than this is no report of ours, and the reader recurses.
constexpr int MaxNesting = 16;

// Encodes a code point as one to four UTF-8 bytes; 0xE9 gives 0xC3 0xA9. Callers pass no more than
// 0x10FFFF.
void PutUtf8(uint32_t code, std::string& out) {
    if (code < 0x80) {
        out += static_cast<char>(code);
    } else if (code < 0x800) {
        out += static_cast<char>(0xC0 | code >> 6);
        out += static_cast<char>(0x80 | (code & 0x3F));
    } else if (code < 0x10000) {
        out += static_cast<char>(0xE0 | code >> 12);
        out += static_cast<char>(0x80 | (code >> 6 & 0x3F));
        out += static_cast<char>(0x80 | (code & 0x3F));
    } else {
        out += static_cast<char>(0xF0 | code >> 18);
        out += static_cast<char>(0x80 | (code >> 12 & 0x3F));
        out += static_cast<char>(0x80 | (code >> 6 & 0x3F));
        out += static_cast<char>(0x80 | (code & 0x3F));
    }
}

bool IsHighSurrogate(uint32_t code) { return code >= 0xD800 && code <= 0xDBFF; }
bool IsLowSurrogate(uint32_t code) { return code >= 0xDC00 && code <= 0xDFFF; }

// One JSON text, read as far as a report line needs; the first failure's reason is kept.
class LineParser {
public:
    explicit LineParser(const std::string& line) : text(line) {}

    bool Job(ReportedJob& job) {
        // Marks job, input, output and status, in that order, as met.
        bool seen[4] = {};
        if (!Take('{')) return Fail("it is not a JSON object");
        // "{}" is accepted here and then fails for lacking "job".
        if (!Take('}')) {
            do {
                if (!Member(job, seen)) return false;
            } while (Take(','));
            if (!Take('}')) return Fail("a member or the object's end is malformed");
        }
        Blanks();
        if (at != text.size()) return Fail("something follows the object");
        static const char* const required[] = {"job", "input", "output", "status"};
        for (size_t i = 0; i < 4; ++i) {
            if (!seen[i]) return Fail(std::string("it has no \"") + required[i] + "\"");
        }
        return true;
    }

    const std::string& Why() const { return why; }

private:
    // Always returns false, so `ok || Fail(...)` gives false with a reason. When Area's Skip has
    // already failed with "it nests too deeply", Painted's later Fail keeps that reason.
    bool Fail(const std::string& reason) {
        if (why.empty()) why = reason;
        return false;
    }

    void Blanks() {
        while (at < text.size() && (text[at] == ' ' || text[at] == '\t' || text[at] == '\r' || text[at] == '\n')) ++at;
    }

    bool Take(char c) {
        Blanks();
        if (at >= text.size() || text[at] != c) return false;
        ++at;
        return true;
    }

    bool Member(ReportedJob& job, bool* seen) {
        std::string key;
        if (!String(key)) return Fail("a member name is malformed");
        if (!Take(':')) return Fail("a member has no value");
        if (key == "job") {
            seen[0] = true;
            // The value must parse and be at least 1; a duplicate "job" overwrites the earlier
            // one.
            return (Integer(job.job) && job.job >= 1) || Fail("\"job\" must be a whole number from 1");
        }
        if (key == "input" || key == "output" || key == "status") {
            seen[key == "input" ? 1 : key == "output" ? 2 : 3] = true;
            std::string& value = key == "input" ? job.input : key == "output" ? job.output : job.status;
            // Cleared because String appends; a duplicate member thus replaces the earlier value
            // rather than joining it.
            value.clear();
            return String(value) || Fail("\"" + key + "\" must be a string");
        }
        if (key == "exitCode") return Integer(job.exitCode) || Fail("\"exitCode\" must be a whole number");
        if (key == "warnings") return Integer(job.warnings) || Fail("\"warnings\" must be a whole number");
        if (key == "messages") return Messages(job.messages);
        if (key == "painted") return Painted(job.painted);
        // Any other member is checked and dropped, whatever its type, starting from depth 0.
        return Skip(0);
    }

    bool Messages(std::vector<std::string>& messages) {
        // Cleared so that a repeated "messages" replaces the list; [] is an empty list.
        messages.clear();
        if (!Take('[')) return Fail("\"messages\" must be a list of strings");
        if (Take(']')) return true;
        do {
            messages.emplace_back();
            if (!String(messages.back())) return Fail("\"messages\" must be a list of strings");
        } while (Take(','));
        return Take(']') || Fail("\"messages\" must be a list of strings");
    }

    bool Painted(std::vector<ReportedArea>& painted) {
        static const char* const wrong =
            "\"painted\" must be a list of {\"region\", \"left\", \"top\", \"width\", \"height\"}";
        painted.clear();
        if (!Take('[')) return Fail(wrong);
        if (Take(']')) return true;
        do {
            painted.emplace_back();
            if (!Area(painted.back())) return Fail(wrong);
        } while (Take(','));
        return Take(']') || Fail(wrong);
    }

    // Gives no reason itself; Painted adds one. Keys not given keep a new ReportedArea's values.
    // Widths and heights below 0 are refused, and unknown keys are skipped from depth 1.
    bool Area(ReportedArea& area) {
        if (!Take('{')) return false;
        if (Take('}')) return true;
        do {
            std::string key;
            if (!String(key) || !Take(':')) return false;
            bool ok = true;
            if (key == "region") ok = String(area.region);
            else if (key == "left") ok = Integer(area.left);
            else if (key == "top") ok = Integer(area.top);
            else if (key == "width") ok = Integer(area.width) && area.width >= 0;
            else if (key == "height") ok = Integer(area.height) && area.height >= 0;
            else ok = Skip(1);
            if (!ok) return false;
        } while (Take(','));
        return Take('}');
    }

    bool Hex4(uint32_t& code) {
        // Takes exactly four hex digits of either case, so "00e9" gives 0xE9; the cursor moves
        // only on success.
        if (at + 4 > text.size()) return false;
        code = 0;
        for (size_t i = 0; i < 4; ++i) {
            const char c = text[at + i];
            const int digit = c >= '0' && c <= '9' ? c - '0' : c >= 'a' && c <= 'f' ? c - 'a' + 10
                                                            : c >= 'A' && c <= 'F' ? c - 'A' + 10 : -1;
            if (digit < 0) return false;
            code = code << 4 | static_cast<uint32_t>(digit);
        }
        at += 4;
        return true;
    }

    // \udc80..\udcff alone stand for a name's byte that is not UTF-8; a pair is one code point;
    // any other lone surrogate cannot be shown and becomes U+FFFD.
    bool Unicode(std::string& out) {
        uint32_t code = 0;
        if (!Hex4(code)) return false;
        if (IsHighSurrogate(code) && text.compare(at, 2, "\\u") == 0) {
            const size_t back = at;
            at += 2;
            uint32_t low = 0;
            if (Hex4(low) && IsLowSurrogate(low)) {
                PutUtf8(0x10000 + ((code - 0xD800) << 10) + (low - 0xDC00), out);
                return true;
            }
            // Not a pair: the cursor goes back so that the second escape is read on its own.
            at = back;
        }
        if (code >= 0xDC80 && code <= 0xDCFF) {
            out += static_cast<char>(code - 0xDC00);
        } else {
            PutUtf8(IsHighSurrogate(code) || IsLowSurrogate(code) ? 0xFFFD : code, out);
        }
        return true;
    }

    // Appends to `out` rather than replacing it. Raw bytes below 0x20 are refused, and bytes from
    // 0x80 up are copied as they come.
    bool String(std::string& out) {
        if (!Take('"')) return false;
        while (at < text.size() && text[at] != '"') {
            const char c = text[at++];
            if (static_cast<unsigned char>(c) < 0x20) return false;
            if (c != '\\') {
                out += c;
                continue;
            }
            if (at >= text.size()) return false;
            const char escape = text[at++];
            static const char plain[] = "\"\\/bfnrt";
            // `plain` and `meant` are parallel: 'n' at index 5 of `plain` maps to the newline at
            // index 5 of `meant`.
            static const char meant[] = "\"\\/\b\f\n\r\t";
            const char* const found = escape == '\0' ? nullptr : std::char_traits<char>::find(plain, 8, escape);
            if (found != nullptr) {
                out += meant[found - plain];
            } else if (escape != 'u' || !Unicode(out)) {
                return false;
            }
        }
        return Take('"');
    }

    // A JSON number's text: -? digits (. digits)? ([eE] [+-]? digits)?
    bool NumberText(size_t& start, bool& whole) {
        Blanks();
        start = at;
        const auto digits = [this] {
            const size_t from = at;
            while (at < text.size() && text[at] >= '0' && text[at] <= '9') ++at;
            return at > from;
        };
        if (at < text.size() && text[at] == '-') ++at;
        if (!digits()) return false;
        whole = true;
        // A fraction or an exponent marks the number as not whole, whatever its value, so Integer
        // refuses "1e3".
        if (at < text.size() && text[at] == '.') {
            ++at;
            whole = false;
            if (!digits()) return false;
        }
        if (at < text.size() && (text[at] == 'e' || text[at] == 'E')) {
            ++at;
            whole = false;
            if (at < text.size() && (text[at] == '+' || text[at] == '-')) ++at;
            if (!digits()) return false;
        }
        return true;
    }

    bool Integer(int64_t& value) {
        size_t start = 0;
        bool whole = false;
        // Numbers with a fraction or exponent are refused, and from_chars fails on values outside
        // int64_t, so an out-of-range number fails instead of wrapping.
        if (!NumberText(start, whole) || !whole) return false;
        const auto [end, error] = std::from_chars(text.data() + start, text.data() + at, value);
        return error == std::errc() && end == text.data() + at;
    }

    bool Word(const char* word) {
        const std::string expected(word);
        if (text.compare(at, expected.size(), expected) != 0) return false;
        at += expected.size();
        return true;
    }

    bool Skip(int depth) {
        // The limit bounds the recursion below, since each nested list or object adds one level.
        if (depth > MaxNesting) return Fail("it nests too deeply");
        Blanks();
        if (at >= text.size()) return false;
        const char c = text[at];
        std::string ignored;
        if (c == '"') return String(ignored);
        if (c == '[' || c == '{') {
            const char close = c == '[' ? ']' : '}';
            ++at;
            if (Take(close)) return true;
            do {
                // Inside an object, every entry needs a string name and a colon before its value.
                if (c == '{' && (!String(ignored) || !Take(':'))) return false;
                if (!Skip(depth + 1)) return false;
            } while (Take(','));
            return Take(close);
        }
        if (c == 't') return Word("true");
        if (c == 'f') return Word("false");
        if (c == 'n') return Word("null");
        // Anything else must be a number; a failure here gives no reason, so ParseReportLine falls
        // back to its general one.
        size_t start = 0;
        bool whole = false;
        return NumberText(start, whole);
    }

    const std::string& text;
    size_t at = 0;
    std::string why;
};

// An empty line, or one holding only spaces, tabs or the carriage return of a CRLF end, is
// skipped.
bool IsBlank(const std::string& line) { return line.find_first_not_of(" \t\r") == std::string::npos; }

// Reads up to the next line end, keeping at most MaxReportLineLength bytes; false at the end of
// the stream with nothing read.
bool NextLine(std::streambuf& input, std::string& line, bool& tooLong) {
    line.clear();
    tooLong = false;
    int c = input.sbumpc();
    if (c == std::char_traits<char>::eof()) return false;
    // Bytes past the cap are still consumed up to the newline, so the next line starts in the
    // right place; a last line without a newline is still returned.
    for (; c != std::char_traits<char>::eof() && c != '\n'; c = input.sbumpc()) {
        if (line.size() < MaxReportLineLength) {
            line += static_cast<char>(c);
        } else {
            tooLong = true;
        }
    }
    return true;
}

// An estimate of the memory a job holds: the fixed sizes of its structs plus the lengths of its
// strings.
size_t JobBytes(const ReportedJob& job) {
    size_t bytes = sizeof job + job.input.size() + job.output.size() + job.status.size();
    for (const std::string& message : job.messages) bytes += sizeof message + message.size();
    for (const ReportedArea& area : job.painted) bytes += sizeof area + area.region.size();
    return bytes;
}

}  // namespace

bool ParseReportLine(const std::string& line, ReportedJob& job, std::string& why) {
    job = ReportedJob();
    LineParser parser(line);
    if (parser.Job(job)) return true;
    why = parser.Why().empty() ? "it is not valid JSON" : parser.Why();
    return false;
}

void ReportProblems::Add(size_t line, std::string why) {
    // Only the first MaxToldProblems problems are kept with their reasons, but every problem is
    // counted.
    if (told.size() < MaxToldProblems) told.push_back(ReportProblem{line, std::move(why)});
    ++count;
}

void ReadReport(std::istream& in, std::vector<ReportedJob>& jobs, ReportProblems& problems, size_t& budget) {
    std::streambuf* const input = in.rdbuf();
    if (input == nullptr) return;
    std::string line;
    bool tooLong = false;
    // Line numbers count every line, blank and too-long ones too, so they match the file.
    for (size_t number = 1; NextLine(*input, line, tooLong); ++number) {
        if (tooLong) {
            problems.Add(number, "it is longer than " + std::to_string(MaxReportLineLength) + " bytes");
            continue;
        }
        if (IsBlank(line)) continue;
        ReportedJob job;
        std::string why;
        if (!ParseReportLine(line, job, why)) {
            problems.Add(number, why);
            continue;
        }
        const size_t bytes = JobBytes(job);
        // A job larger than what remains ends this report. The budget is left as it was, so a
        // later report's smaller jobs may still fit.
        if (bytes > budget) {
            problems.Add(number, "the reports hold more than one sheet shows (" + std::to_string(MaxReportBytes >> 20) +
                                     " MiB of jobs); review them in parts");
            return;
        }
        budget -= bytes;
        jobs.push_back(std::move(job));
    }
}

}  // namespace rastero::cli
