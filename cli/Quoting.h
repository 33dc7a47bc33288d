#pragma once

#include <cstddef>
#include <string>

namespace rastero::cli {

// The length of the well-formed UTF-8 sequence that starts at `at`, or 0 when there is none
// (a stray continuation byte, an overlong form, a surrogate, a value past U+10FFFF, a cut).
size_t Utf8SequenceLength(const std::string& text, size_t at);

// Whether the character of `length` bytes at `at` is one a terminal acts on instead of showing:
// C0 controls, DEL, and C1 controls (U+0080 to U+009F).
bool IsControlCharacter(const std::string& text, size_t at, size_t length);

// The name as messages show it: as it is when every byte forms a printable UTF-8 character;
// otherwise in the form a POSIX shell reads back as the same bytes, as coreutils shows such names
// ('a'$'\n''b', 'x'$'\033''[0m'), so that no byte of it reaches a terminal or a log as a control.
std::string Printable(const std::string& name);

// The name in double quotes, for messages; a name Printable has to escape is shown its way
// instead, so that a line break or an escape sequence in it can neither forge a message nor
// reach the terminal.
std::string Quoted(const std::string& name);

}  // namespace rastero::cli
