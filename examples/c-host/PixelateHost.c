/* A C host of the BrelvinBMPPixelate module, linked against it: pixelates a rectangle of a BMP
 * file into another file. Usage: pixelate-host INPUT OUTPUT LEFT TOP RIGHT BOTTOM (ASCII paths).
 * Exits 0 when the module loaded the input, 1 when it could not. */
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include <rastero/RasteroPixelate.h>

/* The export takes UTF-16 paths; ASCII widens unit by unit. */
static RasteroWideChar* Widen(const char* ascii) {
    size_t length = strlen(ascii);
    RasteroWideChar* wide = malloc((length + 1) * sizeof *wide);
    if (wide == NULL) return NULL;
    for (size_t i = 0; i <= length; ++i) wide[i] = (RasteroWideChar)(unsigned char)ascii[i];
    return wide;
}

int main(int argc, char** argv) {
    if (argc != 7) {
        fprintf(stderr, "usage: pixelate-host INPUT OUTPUT LEFT TOP RIGHT BOTTOM\n");
        return 2;
    }
    RasteroWideChar* input = Widen(argv[1]);
    RasteroWideChar* output = Widen(argv[2]);
    if (input == NULL || output == NULL) return 2;
    int32_t result = RasteroPixelate(input, output, atoi(argv[3]), atoi(argv[4]), atoi(argv[5]),
                                     atoi(argv[6]));
    free(input);
    free(output);
    if (result == RASTERO_PIXELATE_LOAD_FAILED) {
        fprintf(stderr, "pixelate-host: cannot load %s\n", argv[1]);
        return 1;
    }
    printf("pixelate-host: %s written\n", argv[2]);
    return 0;
}
