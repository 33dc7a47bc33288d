/* The module's header is C: a C host includes it and takes the function's address. */
#include <rastero/RasteroPixelate.h>

RasteroPixelateFunction rastero_public_header_in_c(void);

RasteroPixelateFunction rastero_public_header_in_c(void) { return RasteroPixelate; }
