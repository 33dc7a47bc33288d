/*
 * Shows file names in messages so that no byte of them reaches a terminal as a control. A name is
 * walked one UTF-8 sequence at a time with Utf8SequenceLength and IsControlCharacter. A name with
 * no malformed sequence and no control goes out as it is (Printable) or in double quotes (Quoted);
 * any other goes through ShellEscaped.
 */
#include "cli/Quoting.h"

#include <cstdio>

namespace rastero::cli {

namespace {

bool NeedsEscaping(const std::string& name) {
    for (size_t at = 0; at < name.size();) {
        const size_t length = Utf8SequenceLength(name, at);
        if (length == 0 || IsControlCharacter(name, at, length)) return true;
        at += length;
    }
    return false;
}

// One byte inside $'...': the C escapes a reader knows by sight, octal for the rest.
std::string EscapedByte(unsigned char byte) {
    switch (byte) {
    case '\a': return "\\a";
    case '\b': return "\\b";
    case '\t': return "\\t";
    case '\n': return "\\n";
    case '\v': return "\\v";
    case '\f': return "\\f";
    case '\r': return "\\r";
    default: break;
    }
    // Bytes with no named escape go as three octal digits: 0x1B becomes \033.
    char octal[8];
    std::snprintf(octal, sizeof octal, "\\%03o", byte);
    return octal;
}

// Runs of printable characters go in '...', runs of the rest in $'...', and a single quote
// stands between them as \'.
std::string ShellEscaped(const std::string& name) {
    enum class Run { None, Plain, Escaped } run = Run::None;
    std::string shown;
    // Closes the current run with a quote before opening the next, so the runs sit side by side as
    // one shell word.
    const auto enter = [&](Run next) {
        if (run == next) return;
        if (run != Run::None) shown += '\'';
        if (next == Run::Plain) shown += '\'';
        if (next == Run::Escaped) shown += "$'";
        run = next;
    };
    for (size_t at = 0; at < name.size();) {
        const size_t length = Utf8SequenceLength(name, at);
        if (length == 0 || IsControlCharacter(name, at, length)) {
            enter(Run::Escaped);
            // A malformed byte (length 0) is escaped alone and the walk moves on by one byte; a
            // control sequence is escaped byte by byte.
            for (size_t i = 0; i < (length == 0 ? 1 : length); ++i) {
                shown += EscapedByte(static_cast<unsigned char>(name[at + i]));
            }
        } else if (name[at] == '\'') {
            // A quote cannot stand inside '...', so a plain run is closed first; inside $'...' the
            // \' is itself an escape and the run stays open.
            if (run == Run::Plain) enter(Run::None);
            shown += "\\'";
        } else {
            enter(Run::Plain);
            shown.append(name, at, length);
        }
        at += length == 0 ? 1 : length;
    }
    // Closes the last run: a, a line break and b come out as 'a'$'\n''b'.
    enter(Run::None);
    return shown;
}

}  // namespace

size_t Utf8SequenceLength(const std::string& text, size_t at) {
    const auto lead = static_cast<unsigned char>(text[at]);
    size_t length = 0;
    // low and high bound only the second byte, narrowed for E0 and F0 against overlong forms, for
    // ED against surrogates and for F4 against values past U+10FFFF; later bytes must lie in 80 to
    // BF.
    unsigned char low = 0x80;
    unsigned char high = 0xBF;
    if (lead < 0x80) return 1;
    if (lead >= 0xC2 && lead <= 0xDF) length = 2;
    else if (lead >= 0xE0 && lead <= 0xEF) {
        length = 3;
        if (lead == 0xE0) low = 0xA0;
        if (lead == 0xED) high = 0x9F;
    } else if (lead >= 0xF0 && lead <= 0xF4) {
        length = 4;
        if (lead == 0xF0) low = 0x90;
        if (lead == 0xF4) high = 0x8F;
    } else {
        return 0;
    }
    // A sequence cut short by the end of the text counts as malformed; `at` itself must lie inside
    // the text.
    if (at + length > text.size()) return 0;
    for (size_t i = 1; i < length; ++i) {
        const auto next = static_cast<unsigned char>(text[at + i]);
        if (next < (i == 1 ? low : 0x80) || next > (i == 1 ? high : 0xBF)) return 0;
    }
    return length;
}

bool IsControlCharacter(const std::string& text, size_t at, size_t length) {
    const auto lead = static_cast<unsigned char>(text[at]);
    if (length == 1) return lead < 0x20 || lead == 0x7F;
    // Only a two-byte sequence can be a C1 control: C2 followed by 80 to 9F.
    return length == 2 && lead == 0xC2 && static_cast<unsigned char>(text[at + 1]) < 0xA0;
}

std::string Printable(const std::string& name) { return NeedsEscaping(name) ? ShellEscaped(name) : name; }

std::string Quoted(const std::string& name) {
    return NeedsEscaping(name) ? ShellEscaped(name) : "\"" + name + "\"";
}

}  // namespace rastero::cli
