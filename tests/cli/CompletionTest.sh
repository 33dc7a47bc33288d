#!/bin/bash
# Completes words as bash would on Tab with the installed completion file ($1) and checks the offers.
source "$1" || exit 1
failed=0
expect() {
    local want=$1
    shift
    COMP_WORDS=("$@")
    COMP_CWORD=$(($# - 1))
    COMPREPLY=()
    _rastero
    if [[ "${COMPREPLY[*]}" != "$want" ]]; then
        echo "completing '$*': have '${COMPREPLY[*]}', want '$want'"
        failed=1
    fi
}
expect "pixelate" rastero pix
expect "--fill" rastero pixelate --fi
expect "--strict" rastero pixelate in.bmp --st
expect "--allow-unpainted" rastero pixelate in.bmp --al
expect "black blue" rastero pixelate --fill b
expect "--no-clobber" rastero rescale --no
expect "--json" rastero info --j
expect "review" rastero rev
expect "--output" rastero review report.jsonl --out
expect "" rastero pixelate --cell ""
expect "--mosaic" rastero pixelate in.bmp out.bmp --fill black --box 9x9+0+0 --mo
expect "" rastero pixelate --grow ""
expect "--mean" rastero pixelate in.bmp out.bmp --me
expect "--keep-metadata" rastero pixelate in.jpg out.jpg --ke
expect "--displayed" rastero pixelate in.jpg out.jpg --di
expect "--shard" rastero pixelate --list jobs.txt --sh
expect "--skip-existing" rastero pixelate --list jobs.txt --sk
expect "" rastero pixelate --list jobs.txt --shard ""
exit $failed
