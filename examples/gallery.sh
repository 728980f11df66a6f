#!/usr/bin/env bash
# Renders a gallery of well-known Julia sets, in single and multi colour, on
# every core, and a contact sheet where ImageMagick is installed.
set -eu

usage() {
  cat <<'USAGE'
Usage: gallery.sh [-l] [-o FOLDER] [-s SIZE]
Renders well-known Julia sets into FOLDER (default: gallery), each in single
colour (schema 15) and multi colour (schema 10), SIZE pixels square (default
600), one process per picture on every core. With ImageMagick installed it also
makes FOLDER/contact-sheet.png.
USAGE
  usage_common
}

here=$(cd -- "$(dirname -- "$0")" && pwd)
. "$here/batch-common.sh"  # also runs one render when called with --render-one

folder=gallery
size=600
list=
while getopts lho:s: option; do
  case $option in
    h) usage; exit 0 ;;
    l) list=1 ;;
    o) folder=$OPTARG ;;
    s) size=$OPTARG ;;
    *) usage >&2; exit 2 ;;
  esac
done

JULIASET=$(find_juliaset)
export JULIASET
mkdir -p -- "$folder"

# name, c real, c imaginary
sets='dendrite-spiral -0.8 0.156
douady-spiral -0.4 0.6
siegel-like 0.285 0.01
dragon -0.7269 0.1889
rabbit -0.123 0.745
basilica -1 0
cauliflower 0.25 0
san-marco -0.75 0'

jobfile=$(mktemp)
trap 'rm -f -- "$jobfile"' EXIT
printf '%s\n' "$sets" | while read -r name real imag; do
  printf '%s %s %s 15 0 0 %s\n' "$folder/$name-single.bmp" "$real" "$imag" "$size"
  printf '%s %s %s 10 0 0 %s\n' "$folder/$name-multi.bmp" "$real" "$imag" "$size"
done >"$jobfile"

if [ -n "$list" ]; then
  cat -- "$jobfile"
  exit 0
fi
run_jobs "$here/gallery.sh" "$jobfile" "$folder"
echo "rendered $(wc -l <"$jobfile") pictures into $folder"

if command -v montage >/dev/null 2>&1 && montage -version 2>/dev/null | grep -q ImageMagick; then
  sheet="$folder/contact-sheet.png"
  files=$(printf '%s\n' "$sets" | while read -r name _; do printf '%s %s ' "$folder/$name-single.bmp" "$folder/$name-multi.bmp"; done)
  # shellcheck disable=SC2086
  montage $files -tile 4x -geometry 200x200+4+4 -background black -depth 8 "png:$folder/.contact-sheet.png.part"
  mv -f -- "$folder/.contact-sheet.png.part" "$sheet"
  echo "contact sheet: $sheet (ImageMagick)"
else
  echo "no contact sheet: ImageMagick's montage is not installed"
fi
