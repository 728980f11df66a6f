# shellcheck shell=bash
# Shared by gallery.sh and sweep.sh: checking their options, finding the
# program, and running many renders at once so that a batch that fails or is
# interrupted leaves no half-made picture and no file of its own behind,
# reports its first failure once, and ends with the status of what stopped it.
# Sourced, not run.

# error TEXT: one line on standard error.
error() {
  printf 'error: %s\n' "$*" >&2
}

# bad_option TEXT: a command line that cannot be run: one line, status 2.
bad_option() {
  error "$*"
  exit 2
}

# whole_number VAR LABEL TEXT MIN MAX: sets VAR to TEXT as a plain decimal
# (no sign, no leading zeros) when TEXT is a whole number from MIN to MAX.
whole_number() {
  local digits=$3 sign=
  case $digits in
    [-+]*)
      sign=${digits:0:1}
      digits=${digits:1}
      ;;
  esac
  if [[ $digits =~ ^[0-9]+$ ]]; then
    # Leading zeros off, so that bash reads the digits as decimal, not octal.
    digits=${digits#"${digits%%[1-9]*}"}
    # More than 18 digits would not fit bash's 64-bit arithmetic.
    if [ "${#digits}" -le 18 ]; then
      local value=$((10#${digits:-0}))
      [ "$sign" != - ] || value=$((-value))
      if [ "$value" -ge "$4" ] && [ "$value" -le "$5" ]; then
        printf -v "$1" '%d' "$value"
        return 0
      fi
    fi
  fi
  bad_option "$2 must be a whole number from $4 to $5, not '$3'"
}

# real_number VAR LABEL TEXT: sets VAR to TEXT when it is a finite decimal
# number (a sign, digits with a point, an exponent).
real_number() {
  if [[ $3 =~ ^[-+]?([0-9]+\.?[0-9]*|\.[0-9]+)([eE][-+]?[0-9]+)?$ ]] &&
    LC_ALL=C awk -v x="$3" 'BEGIN { exit sprintf("%.17g", x) ~ /inf|nan/ }'; then
    printf -v "$1" '%s' "$3"
    return 0
  fi
  bad_option "$2 must be a finite decimal number, not '$3'"
}

# folder_name VAR LABEL TEXT: sets VAR to TEXT when it can name the folder: not
# empty, on one line, as each render is one line of the list, and a folder
# already or a name one can be made at: the nearest part of it that exists is
# a folder. So not /dev/null, a file, a dangling link, nor a path through one.
folder_name() {
  case $3 in
    '') bad_option "$2 must not be empty" ;;
    *$'\n'*) bad_option "$2 must not contain a line break" ;;
  esac
  local part=$3
  # dirname ends at . or /, which exist.
  while [ ! -e "$part" ] && [ ! -L "$part" ]; do
    part=$(dirname -- "$part")
  done
  [ -d "$part" ] || bad_option "$2 must be a folder, and '$part' is not one"
  printf -v "$1" '%s' "$3"
}

# option_error SCRIPT OPTION OPTARG: the message for what getopts (run with a
# leading colon) reported as OPTION: an unknown option or a missing value.
option_error() {
  if [ "$2" = : ]; then
    bad_option "option -$3 needs a value (see $1 -h)"
  fi
  bad_option "unknown option -$3 (see $1 -h)"
}

# batch_defaults FOLDER SIZE: the defaults of the options both scripts take:
# the folder, the size, one render per CPU at a time, and the renders made,
# not listed.
# shellcheck disable=SC2034 # the scripts that source this file read them
batch_defaults() {
  folder=$1
  size=$2
  jobs=$(default_jobs)
  list=
}

# common_option SCRIPT OPTION VALUE: the options both scripts take, as getopts
# (run with a leading colon) gives them: -h prints the usage, -l sets list,
# -o FOLDER, -s SIZE and -j N set folder, size and jobs; anything else is an
# unknown option or a missing value.
# shellcheck disable=SC2034 # the scripts that source this file read list
common_option() {
  case $2 in
    h)
      usage
      exit 0
      ;;
    l) list=1 ;;
    o) folder_name folder "-o FOLDER" "$3" ;;
    s) whole_number size "-s SIZE" "$3" 1 26754 ;;
    j) whole_number jobs "-j N" "$3" 1 1024 ;;
    *) option_error "$1" "$2" "$3" ;;
  esac
}

# no_operands SCRIPT ARGS...: the scripts take options only.
no_operands() {
  local script=$1
  shift
  [ $# -eq 0 ] || bad_option "unexpected argument '$1' (see $script -h)"
}

# The number of renders run at once by default: one per CPU this process may
# use, as nproc counts them (a taskset or a CPU set leaves fewer than the
# machine has online).
default_jobs() {
  local cores
  cores=$(nproc 2>/dev/null) || cores=
  [[ $cores =~ ^[1-9][0-9]*$ ]] || cores=2
  printf '%s\n' "$cores"
}

# list_commands FOLDER: turns the renders on standard input (a name, then the
# program's other six arguments) into the commands that remake each picture
# alone, one a line, to be run where FOLDER is: juliaset, c real, c imaginary,
# the file FOLDER/NAME (quoted for the shell where it needs it), schema,
# x centre, y centre and size.
list_commands() {
  local name real imag schema x y size file
  while read -r name real imag schema x y size; do
    printf -v file '%q' "$1/$name"
    printf 'juliaset %s %s %s %s %s %s %s\n' "$real" "$imag" "$file" "$schema" "$x" "$y" "$size"
  done
}

# The program as installed (juliaset on PATH), or the one built in ./build/,
# or $JULIASET.
find_juliaset() {
  local program
  if [ -n "${JULIASET:-}" ]; then
    program=$JULIASET
    if ! command -v -- "$program" >/dev/null 2>&1; then
      error "JULIASET is $program, which is not a program that can be run"
      return 1
    fi
  elif program=$(command -v juliaset); then
    :
  elif [ -x ./build/juliaset ]; then
    program=$PWD/build/juliaset
  else
    error "juliaset not found: install it, or build it into ./build/ (see README.md)"
    return 1
  fi
  printf '%s\n' "$program"
}

# The part of the usage both scripts share.
usage_common() {
  cat <<'USAGE'
-j N runs N renders at a time (default: one per CPU it may use, as nproc says).
Stops at the first failed render, with the program's message. With -l it only
lists the renders and touches nothing: one command a line that remakes that
picture alone, run where FOLDER is (juliaset c-real c-imag FOLDER/NAME schema
x y size). The program is juliaset on PATH, or ./build/juliaset (or $JULIASET).
USAGE
}

# begin_batch FOLDER: makes FOLDER and in it the batch's own hidden work
# folder, where each picture is rendered before it is renamed into FOLDER, and
# sets the traps that remove that work folder however the batch ends. The work
# folder is made afresh (mktemp), so nothing already in FOLDER, such as a
# symbolic link under a predictable name, can redirect a render.
begin_batch() {
  batch_folder=$1
  batch_work=
  batch_runner=
  trap remove_work EXIT
  trap 'end_on_signal INT' INT
  trap 'end_on_signal TERM' TERM
  trap 'end_on_signal HUP' HUP
  # A job that fails says so; the batch then stops the others (see render_one).
  trap 'stop_runner' USR1
  mkdir -p -- "$batch_folder"
  batch_work=$(mktemp -d -- "$batch_folder/.juliaset-batch.XXXXXX")
}

remove_work() {
  [ -z "$batch_work" ] || rm -rf -- "$batch_work"
  batch_work=
}

# stop_runner: ends the renders of run_jobs, if they still run, and waits
# until every one has ended. The runner has a process group of its own: a
# signal to the group reaches xargs and every render it started; GNU parallel
# passes it on to its renders and waits for them itself.
stop_runner() {
  local runner=$batch_runner
  [ -n "$runner" ] || return 0
  batch_runner=
  kill -s TERM -- "-$runner" 2>/dev/null || kill -s TERM "$runner" 2>/dev/null || true
  wait "$runner" 2>/dev/null || true
  while kill -0 -- "-$runner" 2>/dev/null; do
    sleep 0.1
  done
}

# end_on_signal SIGNAL: stops the renders, removes the work folder, and ends
# the script by the same signal, so that its caller sees an interruption
# (status 128 + the signal's number: 130 for INT, 143 for TERM).
end_on_signal() {
  trap '' INT TERM HUP USR1
  # No render that ends from now on reports a failure of its own.
  [ -z "$batch_work" ] || mkdir -- "$batch_work/failed" 2>/dev/null || true
  stop_runner
  remove_work
  trap - "$1" EXIT
  kill -s "$1" "$$"
  exit $((128 + $(kill -l "$1")))
}

# run_jobs SCRIPT JOBS JOBFILE: runs "SCRIPT --render-one FIELDS..." for every
# line of JOBFILE (fields separated by one blank), JOBS at a time, with GNU
# parallel where it is installed (its --bar on a terminal), or with xargs -P.
# Stops at the first failed render, and reports it once, with the program's
# message.
run_jobs() {
  local script=$1 jobs=$2 jobfile=$3 status=0
  export JULIASET BATCH_FOLDER=$batch_folder BATCH_WORK=$batch_work BATCH_PID=$$
  # A group of its own for the runner and its renders (job control on just
  # for this start), so that stop_runner can end them all at once.
  set -m
  if command -v parallel >/dev/null 2>&1 && parallel --version 2>/dev/null | grep -q 'GNU parallel'; then
    local bar=()
    [ ! -t 2 ] || bar=(--bar)
    # Its own temporary files go to the work folder, which goes however the
    # batch ends: parallel stopped mid-way leaves one behind.
    parallel "${bar[@]}" --quote --halt now,fail=1 --jobs "$jobs" --tmpdir "$batch_work" --colsep ' ' \
      "$script" --render-one '{1}' '{2}' '{3}' '{4}' '{5}' '{6}' '{7}' <"$jobfile" &
  else
    xargs -P "$jobs" -n 7 "$script" --render-one <"$jobfile" &
  fi
  batch_runner=$!
  set +m
  wait "$batch_runner" || status=$?
  # After a normal end this finds nothing left; after a failure the USR1 trap
  # has done it already.
  stop_runner
  if [ -e "$batch_work/failed/name" ]; then
    cat -- "$batch_work/failed/message" >&2
    error "rendering $(cat -- "$batch_work/failed/name") failed; stopped"
    return 1
  fi
  if [ "$status" -ne 0 ]; then
    error "the renders ended with status $status; stopped"
    return 1
  fi
}

# render_batch SCRIPT LIST FOLDER JOBS ONLY_LIST: the batch the function LIST
# writes, one render a line (a name, then the program's other six
# arguments), rendered by SCRIPT --render-one into FOLDER, JOBS at a time.
# With ONLY_LIST not empty it only lists the renders (list_commands) and ends
# the script. Otherwise it sets path, the folder as the tools are given it,
# and batch_work, which holds the list as batch_work/jobs.
render_batch() {
  local script=$1 list_renders=$2 folder=$3 jobs=$4 only_list=$5
  if [ -n "$only_list" ]; then
    "$list_renders" | list_commands "$folder"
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
  "$list_renders" >"$batch_work/jobs"
  run_jobs "$script" "$jobs" "$batch_work/jobs"
}

# render_one NAME C_REAL C_IMAG SCHEMA X Y SIZE: renders into the work folder
# and renames the picture to NAME in the batch's folder once the program
# succeeded. The first render to fail keeps its message for run_jobs and tells
# the batch to stop; a render that finds the batch stopping starts nothing.
render_one() {
  local name=$1 log
  shift
  # Stopped by the batch, the render ends once the program has ended (a trapped
  # signal waits for the command that runs), so no program outlives its batch.
  trap 'exit 129' HUP
  trap 'exit 130' INT
  trap 'exit 143' TERM
  [ ! -e "$BATCH_WORK/failed" ] || return 0
  # Everything said on standard error, by the program, by mv or by this shell
  # (such as the signal that killed the program), goes to the render's log.
  log=$BATCH_WORK/$name.log
  exec 2>"$log"
  if "$JULIASET" "$1" "$2" "$BATCH_WORK/$name" "$3" "$4" "$5" "$6" >/dev/null &&
    mv -fT -- "$BATCH_WORK/$name" "$BATCH_FOLDER/$name"; then
    rm -f -- "$log"
    return 0
  else
    local status=$?
    [ -s "$log" ] || echo "error: $JULIASET ended with status $status" >"$log"
    # The log is complete: what this shell says from now on is not part of it.
    exec 2>/dev/null
    if mkdir -- "$BATCH_WORK/failed" 2>/dev/null; then
      mv -f -- "$log" "$BATCH_WORK/failed/message"
      printf '%s\n' "$name" >"$BATCH_WORK/failed/name"
      kill -s USR1 "$BATCH_PID" 2>/dev/null || true
    fi
    rm -f -- "$log" "$BATCH_WORK/$name"
  fi
}

# A script that sources this file runs itself once per render (see run_jobs):
# then only the one render is done.
if [ "${1:-}" = --render-one ]; then
  shift
  if [ $# -ne 7 ] || [ -z "${BATCH_WORK:-}" ] || [ -z "${BATCH_FOLDER:-}" ] || [ -z "${BATCH_PID:-}" ]; then
    bad_option "--render-one is for the batch's own renders only"
  fi
  render_one "$@"
  exit 0
fi
