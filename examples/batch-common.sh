# Shared by gallery.sh and sweep.sh: finding the program, rendering one
# picture so that a failed or interrupted render leaves nothing under its
# final name, and running many renders on every core. Sourced, not run.

# The program as installed (juliaset on PATH), or the one built in ./build/.
find_juliaset() {
  if [ -n "${JULIASET:-}" ]; then
    printf '%s\n' "$JULIASET"
  elif command -v juliaset >/dev/null 2>&1; then
    command -v juliaset
  elif [ -x ./build/juliaset ]; then
    printf '%s\n' "$PWD/build/juliaset"
  else
    echo "error: juliaset not found: install it, or build it into ./build/ (see README.md)" >&2
    return 1
  fi
}

# render_one FINAL C_REAL C_IMAG SCHEMA X Y SIZE: renders into a hidden
# temporary name beside FINAL and renames it only once the program succeeded.
# The program's own message goes to standard error; exit status 255 tells
# xargs to start no further renders.
render_one() {
  final=$1
  shift
  part="$(dirname -- "$final")/.$(basename -- "$final").part"
  if "$JULIASET" "$1" "$2" "$part" "$3" "$4" "$5" "$6" >/dev/null; then
    mv -f -- "$part" "$final"
  else
    rm -f -- "$part"
    exit 255
  fi
}

# The part of the usage both scripts share.
usage_common() {
  cat <<'USAGE'
Stops at the first failed render, with the program's message. With -l it only
lists the renders, one per line: the file, then the program's arguments c real,
c imaginary, schema, x centre, y centre and size. The program is juliaset on
PATH, or ./build/juliaset (or $JULIASET).
USAGE
}

# run_jobs SCRIPT JOBFILE FOLDER: runs "SCRIPT --render-one FIELDS..." for every
# line of JOBFILE (fields separated by blanks) on every core, with GNU parallel
# where it is installed (its --bar on a terminal), or with xargs -P. Stops at
# the first failed render; removes what the stopped renders left behind.
run_jobs() {
  script=$1
  jobfile=$2
  folder=$3
  status=0
  if command -v parallel >/dev/null 2>&1 && parallel --version 2>/dev/null | grep -q 'GNU parallel'; then
    bar=
    [ -t 2 ] && bar=--bar
    parallel $bar --halt now,fail=1 --colsep ' ' "$script" --render-one {1} {2} {3} {4} {5} {6} {7} <"$jobfile" ||
      status=$?
  else
    xargs -P "$(getconf _NPROCESSORS_ONLN 2>/dev/null || echo 2)" -n 7 "$script" --render-one <"$jobfile" || status=$?
  fi
  if [ "$status" -ne 0 ]; then
    rm -f -- "$folder"/.*.part
    echo "error: a render failed; stopped" >&2
    return 1
  fi
}

# A script that sources this file runs itself once per render (see run_jobs):
# then only the one render is done.
if [ "${1:-}" = --render-one ]; then
  shift
  render_one "$@"
  exit 0
fi
