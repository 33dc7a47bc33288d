#pragma once

#include <cstdio>

namespace rastero {

// True when the stream goes to a terminal that a person watches, so a progress line that
// rewrites itself is welcome there. False where the platform cannot tell.
bool IsTerminal(std::FILE* stream);

// Makes the stream pass bytes unchanged where the platform has a text mode that would translate
// them (Windows turns 0x0A into 0x0D 0x0A on standard output); a picture written to standard
// output needs it. False when the stream cannot be switched.
bool MakeBinary(std::FILE* stream);

}  // namespace rastero
