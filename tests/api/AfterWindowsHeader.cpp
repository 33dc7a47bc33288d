// A Windows program includes <windows.h> first, with all its macros, and then the library.
#include <windows.h>

#include <rastero/RasteroPixelate.h>
#include <rastero/rastero.h>

// The compression values keep their meaning next to the platform's macros of the same facts.
static_assert(rastero::BmpCompression::Rgb == BI_RGB, "biCompression 0 is BI_RGB");
static_assert(rastero::BmpCompression::Bitfields == BI_BITFIELDS, "biCompression 3 is BI_BITFIELDS");
