#!/usr/bin/env bash
# Renders an animation in which c runs round the circle c = r e^(i theta),
# one frame per theta, on every core, and assembles the frames into an
# animated GIF (ImageMagick) or an MP4 (ffmpeg) where one of them is installed.
set -eu
unset CDPATH

usage() {
  cat <<'USAGE'
Usage: sweep.sh [-l] [-o FOLDER] [-n FRAMES] [-r RADIUS] [-s SIZE] [-c SCHEMA] [-j N]
Renders FRAMES frames (default 60, at most 10000) of c = RADIUS e^(i theta)
(default radius 0.7885), theta = 2 pi k / FRAMES for k = 0 .. FRAMES-1, SIZE
pixels square (1 to 26754, default 400) in colour schema SCHEMA (a whole
number, default 15), as FOLDER/frame-0000.bmp, frame-0001.bmp, ... (default
folder: sweep), one process per frame. Then FOLDER/sweep.gif with ImageMagick,
or else FOLDER/sweep.mp4 with ffmpeg; with neither, the frames alone.
USAGE
  usage_common
}

here=$(cd -- "$(dirname -- "$0")" && pwd)
# shellcheck source=examples/batch-common.sh
. "$here/batch-common.sh" # also runs one render when called with --render-one

batch_defaults sweep 400
frames=60
radius=0.7885
schema=15
while getopts :lho:n:r:s:c:j: option; do
  case $option in
    # Four digits name every frame, so the names sort in frame order.
    n) whole_number frames "-n FRAMES" "$OPTARG" 1 10000 ;;
    r) real_number radius "-r RADIUS" "$OPTARG" ;;
    c) whole_number schema "-c SCHEMA" "$OPTARG" -2147483648 2147483647 ;;
    *) common_option sweep.sh "$option" "${OPTARG-}" ;;
  esac
done
shift $((OPTIND - 1))
no_operands sweep.sh "$@"

# One line per frame: its name, then the program's arguments. c with 17
# significant digits, so each frame can be rendered alone again with exactly
# the same arguments.
frame_list() {
  LC_ALL=C awk -v n="$frames" -v r="$radius" -v schema="$schema" -v size="$size" 'BEGIN {
    for (k = 0; k < n; k++) {
      theta = 8 * atan2(1, 1) * k / n
      printf "frame-%04d.bmp %.17g %.17g %s 0 0 %s\n", k, r * cos(theta), r * sin(theta), schema, size
    }
  }'
}

render_batch "$here/sweep.sh" frame_list "$folder" "$jobs" "$list"
echo "rendered $frames frames into $folder"

# The frames of this sweep, by name: a frame of an earlier, longer sweep in the
# same folder is not part of it.
names=()
while read -r name _; do
  names+=("$name")
done <"$batch_work/jobs"
work=${batch_work##*/}
if command -v convert >/dev/null 2>&1 && convert -version 2>/dev/null | grep -q ImageMagick; then
  (cd -- "$path" && convert -delay 5 -loop 0 "${names[@]}" "gif:$work/sweep.gif")
  mv -fT -- "$batch_work/sweep.gif" "$path/sweep.gif"
  echo "animation: $folder/sweep.gif (ImageMagick)"
elif command -v ffmpeg >/dev/null 2>&1; then
  (cd -- "$path" && ffmpeg -loglevel error -y -framerate 20 -i frame-%04d.bmp -frames:v "$frames" \
    -pix_fmt yuv420p -f mp4 "$work/sweep.mp4")
  mv -fT -- "$batch_work/sweep.mp4" "$path/sweep.mp4"
  echo "animation: $folder/sweep.mp4 (ffmpeg)"
else
  echo "no animation: neither ImageMagick nor ffmpeg is installed; the frames are in $folder"
fi
