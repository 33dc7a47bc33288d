#pragma once

#include <ostream>
#include <string>

#include "cli/Diagnosis.h"
#include <rastero/BmpImage.h>

namespace rastero::cli {

// "-" as the INPUT of a single pixelate or rescale command is standard input, as its OUTPUT
// standard output. (A batch takes "-" as a file name: its jobs run side by side.)
bool IsStandardStream(const std::string& name);

// How messages name an input or output: "standard input" or "standard output" for "-" (the
// caller knows which), the path in double quotes otherwise.
std::string Shown(const std::string& name, const char* stream = "standard input");

// Loads the picture from `input`, "-" being standard input: read once, whatever it is, and held
// in memory; `found` tells what the load found. On failure tells `errors` why and returns false.
bool LoadInputOrTell(BmpImage& image, const std::string& input, std::ostream& errors, LoadOutcome& found,
                     bool asModule = false);

// Whether standard input can give a picture: not a terminal, not closed. Readies it to be read in
// binary; tells `errors` when it cannot.
bool StandardInputGivesPicture(std::ostream& errors);

// Whether standard output can take a picture: not a terminal, where the bytes would be noise.
// Asked before any work is done; tells `errors` when it cannot.
bool StandardOutputTakesPicture(std::ostream& errors);

// Saves `image` to `output`, "-" being standard output: written straight to it in binary mode,
// with no temporary file. A file is saved as SaveOrTell saves it.
SaveOutcome SaveOutputOrTell(BmpImage& image, const std::string& output, std::ostream& errors,
                             ExistingOutput existing = ExistingOutput::Replace);

}  // namespace rastero::cli
