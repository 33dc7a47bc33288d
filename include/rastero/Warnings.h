#pragma once

namespace rastero {

// The caller's choice about warnings, the library's only state outside its images: one unguarded
// byte, on from load. The library itself delivers no warnings; callers that do ask this switch.
// Turn the switch on or off; they cannot fail.
void EnableWarnings();
void DisableWarnings();
// The switch's state: true unless DisableWarnings was the last call.
bool WarningsEnabled();

}  // namespace rastero
