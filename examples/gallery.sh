#!/usr/bin/env bash
# Renders a gallery of well-known Julia sets, in single and multi colour, on
# every core, and a contact sheet where ImageMagick is installed.
set -eu
unset CDPATH

usage() {
  cat <<'USAGE'
Usage: gallery.sh [-l] [-o FOLDER] [-s SIZE] [-j N]
Renders well-known Julia sets into FOLDER (default: gallery), each in single
colour (schema 15) and multi colour (schema 10), SIZE pixels square (1 to
26754, default 600), one process per picture. With ImageMagick installed it
also makes FOLDER/contact-sheet.png, with c and the schema under each picture.
USAGE
  usage_common
}

here=$(cd -- "$(dirname -- "$0")" && pwd)
# shellcheck source=examples/batch-common.sh
. "$here/batch-common.sh" # also runs one render when called with --render-one

batch_defaults gallery 600
while getopts :lho:s:j: option; do
  common_option gallery.sh "$option" "${OPTARG-}"
done
shift $((OPTIND - 1))
no_operands gallery.sh "$@"

# name, c real, c imaginary
sets='dendrite-spiral -0.8 0.156
douady-spiral -0.4 0.6
siegel-like 0.285 0.01
dragon -0.7269 0.1889
rabbit -0.123 0.745
basilica -1 0
cauliflower 0.25 0
san-marco -0.75 0'

# One line per picture: its name, then the program's arguments.
picture_list() {
  printf '%s\n' "$sets" | while read -r name real imag; do
    printf '%s %s %s 15 0 0 %s\n' "$name-single.bmp" "$real" "$imag" "$size"
    printf '%s %s %s 10 0 0 %s\n' "$name-multi.bmp" "$real" "$imag" "$size"
  done
}

render_batch "$here/gallery.sh" picture_list "$folder" "$jobs" "$list"
echo "rendered $(wc -l <"$batch_work/jobs") pictures into $folder"

if command -v montage >/dev/null 2>&1 && montage -version 2>/dev/null | grep -q ImageMagick; then
  # Each picture with its label under it: c, and the schema on a second line.
  tiles=()
  while read -r name real imag schema _; do
    tiles+=(-label "c = $real + ${imag}i\nschema $schema" "$name")
  done <"$batch_work/jobs"
  work=${batch_work##*/}
  (cd -- "$path" && montage -background black -fill white -pointsize 12 "${tiles[@]}" \
    -tile 4x -geometry 200x200+4+4 -depth 8 "png:$work/contact-sheet.png")
  mv -fT -- "$batch_work/contact-sheet.png" "$path/contact-sheet.png"
  echo "contact sheet: $folder/contact-sheet.png (ImageMagick)"
else
  echo "no contact sheet: ImageMagick's montage is not installed"
fi
