#!/usr/bin/env bash
# Renders an animation in which c runs round the circle c = r e^(i theta),
# one frame per theta, on every core, and assembles the frames into an
# animated GIF (ImageMagick) or an MP4 (ffmpeg) where one of them is installed.
set -eu

usage() {
  cat <<'USAGE'
Usage: sweep.sh [-l] [-o FOLDER] [-n FRAMES] [-r RADIUS] [-s SIZE] [-c SCHEMA]
Renders FRAMES frames (default 60) of c = RADIUS e^(i theta) (default radius
0.7885), theta = 2 pi k / FRAMES for k = 0 .. FRAMES-1, SIZE pixels square
(default 400) in colour schema SCHEMA (default 15), as FOLDER/frame-0000.bmp,
frame-0001.bmp, ... (default folder: sweep), one process per frame on every
core. Then FOLDER/sweep.gif with ImageMagick, or else FOLDER/sweep.mp4 with
ffmpeg; with neither, the frames alone.
USAGE
  usage_common
}

here=$(cd -- "$(dirname -- "$0")" && pwd)
. "$here/batch-common.sh"  # also runs one render when called with --render-one

folder=sweep
frames=60
radius=0.7885
size=400
schema=15
list=
while getopts lho:n:r:s:c: option; do
  case $option in
    h) usage; exit 0 ;;
    l) list=1 ;;
    o) folder=$OPTARG ;;
    n) frames=$OPTARG ;;
    r) radius=$OPTARG ;;
    s) size=$OPTARG ;;
    c) schema=$OPTARG ;;
    *) usage >&2; exit 2 ;;
  esac
done

JULIASET=$(find_juliaset)
export JULIASET
mkdir -p -- "$folder"

jobfile=$(mktemp)
trap 'rm -f -- "$jobfile"' EXIT
# c with 17 significant digits, so each frame can be rendered alone again with
# exactly the same arguments.
awk -v n="$frames" -v r="$radius" -v folder="$folder" -v schema="$schema" -v size="$size" 'BEGIN {
  for (k = 0; k < n; k++) {
    theta = 8 * atan2(1, 1) * k / n
    printf "%s/frame-%04d.bmp %.17g %.17g %s 0 0 %s\n", folder, k, r * cos(theta), r * sin(theta), schema, size
  }
}' >"$jobfile"

if [ -n "$list" ]; then
  cat -- "$jobfile"
  exit 0
fi
run_jobs "$here/sweep.sh" "$jobfile" "$folder"
echo "rendered $frames frames into $folder"

if command -v convert >/dev/null 2>&1 && convert -version 2>/dev/null | grep -q ImageMagick; then
  convert -delay 5 -loop 0 "$folder"/frame-*.bmp "gif:$folder/.sweep.gif.part"
  mv -f -- "$folder/.sweep.gif.part" "$folder/sweep.gif"
  echo "animation: $folder/sweep.gif (ImageMagick)"
elif command -v ffmpeg >/dev/null 2>&1; then
  ffmpeg -loglevel error -y -framerate 20 -i "$folder/frame-%04d.bmp" -pix_fmt yuv420p -f mp4 "$folder/.sweep.mp4.part"
  mv -f -- "$folder/.sweep.mp4.part" "$folder/sweep.mp4"
  echo "animation: $folder/sweep.mp4 (ffmpeg)"
else
  echo "no animation: neither ImageMagick nor ffmpeg is installed; the frames are in $folder"
fi
