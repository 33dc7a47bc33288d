/*
 * Keeps one process-wide warnings switch, on at start, which the three functions set or read.
 */
#include <rastero/Warnings.h>

namespace rastero {

namespace {

bool warningsEnabled = true;

}  // namespace

void EnableWarnings() { warningsEnabled = true; }

void DisableWarnings() { warningsEnabled = false; }

bool WarningsEnabled() { return warningsEnabled; }

}  // namespace rastero
