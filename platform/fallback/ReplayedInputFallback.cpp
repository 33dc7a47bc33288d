#include "platform/ReplayedInput.h"

// Without a name under which a pipe can be opened, inputs are read the ordinary way.

namespace rastero {

struct ReplayedInput::Passage {};

bool ReplayedInput::Supported() { return false; }

ReplayedInput::ReplayedInput() = default;

ReplayedInput::~ReplayedInput() = default;

bool ReplayedInput::Open(const char*, size_t) { return false; }

bool ReplayedInput::OpenStandardInput(size_t) { return false; }

void ReplayedInput::ReadHead(size_t) {}

const char* ReplayedInput::Replay() { return nullptr; }

}  // namespace rastero
