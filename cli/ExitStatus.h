#pragma once

namespace rastero::cli {

// The tool's exit statuses; a larger value is a worse outcome.
enum class ExitStatus {
    Success = 0,
    LoadFailed = 1,
    UsageError = 2,
    WriteFailed = 3,
    // The rescaled picture would be larger than an image may be.
    TooLarge = 4,
    // --strict: a warning (a region that paints nothing, rows missing from an input) failed the
    // job, and nothing was written.
    StrictWarning = 5,
    // No region of the job paints a pixel of its picture: the output would show the picture
    // unhidden, so nothing was written (unless --allow-unpainted).
    NothingPainted = 6,
};

inline ExitStatus Worse(ExitStatus a, ExitStatus b) { return a < b ? b : a; }

}  // namespace rastero::cli
