#!/bin/sh
# Made once, by hand, from source.png and source-alpha.png with Debian 12's ImageMagick 6.9.11,
# netpbm 11.01 and ffmpeg 5.1; the tests read the committed files and need none of these.
# source.png (24 x 16, 35 colours, every channel a multiple of 17) and source-alpha.png (the same
# with alpha 0, 17, 136 and 255) were drawn with Pillow.
set -e
cd "$(dirname "$0")"
convert source.png im-default.bmp                             # 24 bits, V5 header
convert source.png -type Palette im-palette.bmp               # RLE8, V5 header
convert source.png -type Palette BMP3:im-palette-bmp3.bmp     # RLE8, 40-byte header
convert source.png -type Palette BMP2:im-palette-bmp2.bmp     # OS/2 1.x, 8 bits
convert source.png BMP2:im-bmp2.bmp                           # OS/2 1.x, 24 bits
convert source-alpha.png im-alpha.bmp                         # 32-bit BI_BITFIELDS with alpha
convert source.png -define bmp:subtype=RGB565 im-rgb565.bmp
convert source.png -define bmp:subtype=RGB555 im-rgb555.bmp
convert source-alpha.png -define bmp:subtype=ARGB4444 im-argb4444.bmp
convert source-alpha.png -define bmp:subtype=ARGB1555 im-argb1555.bmp
pngtopnm source.png > source.ppm
ppmtobmp -os2 source.ppm > netpbm-os2.bmp                     # OS/2 1.x, 8 bits
ppmtobmp -os2 -bpp=24 source.ppm > netpbm-os2-24.bmp
ppmtobmp -windows source.ppm > netpbm-windows.bmp
rm source.ppm
for format in rgb444le rgb555le rgb565le bgr24 pal8; do
  ffmpeg -loglevel error -y -i source.png -pix_fmt $format ffmpeg-$format.bmp
done
ffmpeg -loglevel error -y -i source-alpha.png -pix_fmt bgra ffmpeg-bgra.bmp
