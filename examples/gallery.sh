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

folder=gallery
size=600
jobs=$(default_jobs)
list=
while getopts :lho:s:j: option; do
  case $option in
    h)
      usage
      exit 0
      ;;
    l) list=1 ;;
    o) folder_name folder "-o FOLDER" "$OPTARG" ;;
    s) whole_number size "-s SIZE" "$OPTARG" 1 26754 ;;
    j) whole_number jobs "-j N" "$OPTARG" 1 1024 ;;
    *) option_error gallery.sh "$option" "$OPTARG" ;;
  esac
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

if [ -n "$list" ]; then
  picture_list | list_commands "$folder"
  exit 0
fi

JULIASET=$(find_juliaset)
# A relative folder is given as ./FOLDER, so that no tool takes a name that
# begins with a dash, or with "format:", for anything but a file.
case $folder in
  /*) path=$folder ;;
  *) path=./$folder ;;
esac
begin_batch "$path"
picture_list >"$batch_work/jobs"
run_jobs "$here/gallery.sh" "$jobs" "$batch_work/jobs"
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
