/* A C host of the BrelvinBMPPixelate module, linked against it: pixelates a rectangle of a BMP
 * file into another file. Usage: pixelate-host INPUT OUTPUT LEFT TOP RIGHT BOTTOM (ASCII paths).
 * Exits 0 when the output was written, 1 when the module could not load the input, 3 when it
 * loaded it but the output was not written. */
#define _POSIX_C_SOURCE 200809L
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>
#include <sys/types.h>

#include <rastero/RasteroPixelate.h>

/* The export takes UTF-16 paths; ASCII widens unit by unit. */
static RasteroWideChar* Widen(const char* ascii) {
    size_t length = strlen(ascii);
    RasteroWideChar* wide = malloc((length + 1) * sizeof *wide);
    if (wide == NULL) return NULL;
    for (size_t i = 0; i <= length; ++i) wide[i] = (RasteroWideChar)(unsigned char)ascii[i];
    return wide;
}

/* The export returns 999 whether or not its write succeeded, so the host looks at the output
 * itself. The module writes a new file and puts it under the name whole, in one step: a written
 * output is a file where there was none, or another file than before (another inode, or on
 * systems without inodes a later modification time). A failed write leaves the name as it was. */
struct FileState {
    int exists;
    struct stat info;
};

static struct FileState StateOf(const char* path) {
    struct FileState state;
    memset(&state, 0, sizeof state);
    state.exists = stat(path, &state.info) == 0;
    return state;
}

static int WasWritten(const struct FileState* before, const struct FileState* after) {
    if (!after->exists) return 0;
    if (!before->exists) return 1;
    return after->info.st_dev != before->info.st_dev || after->info.st_ino != before->info.st_ino ||
           after->info.st_mtime != before->info.st_mtime;
}

int main(int argc, char** argv) {
    if (argc != 7) {
        fprintf(stderr, "usage: pixelate-host INPUT OUTPUT LEFT TOP RIGHT BOTTOM\n");
        return 2;
    }
    RasteroWideChar* input = Widen(argv[1]);
    RasteroWideChar* output = Widen(argv[2]);
    if (input == NULL || output == NULL) return 2;
    struct FileState before = StateOf(argv[2]);
    int32_t result = RasteroPixelate(input, output, atoi(argv[3]), atoi(argv[4]), atoi(argv[5]),
                                     atoi(argv[6]));
    struct FileState after = StateOf(argv[2]);
    free(input);
    free(output);
    if (result == RASTERO_PIXELATE_LOAD_FAILED) {
        fprintf(stderr, "pixelate-host: cannot load %s\n", argv[1]);
        return 1;
    }
    if (!WasWritten(&before, &after)) {
        fprintf(stderr, "pixelate-host: %s was not written (check that its folder exists and may be "
                        "written, and the free space)\n", argv[2]);
        return 3;
    }
    printf("pixelate-host: %s written\n", argv[2]);
    return 0;
}
