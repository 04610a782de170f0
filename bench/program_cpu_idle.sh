#!/usr/bin/env bash
# Processor time of the real program at rest: the deck shown, then minimised, nothing playing,
# beside a bare JACK client on the same server (what being a JACK client costs by itself).
#
# It starts a private X display (Xvfb) with a window manager (openbox), a private JACK server with
# the dummy backend, the bare client (jack_thru) and the program with a home folder of its own,
# waits until the deck has painted, then reads user + system time from /proc/<pid>/stat over a
# window of seconds for each process, and the threads' context switches (the times each one woke).
# Prints figures; never a test.
#
# Usage: bash bench/program_cpu_idle.sh [program] [seconds per reading]
# (the program defaults to build/bin/vazidodu, the seconds to 10)
# Needs: Xvfb, openbox, jackd (dummy backend), jack_thru, xdotool, xprop, ImageMagick's import.
set -euo pipefail
here="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
program="${1:-$here/build/bin/vazidodu}"
seconds="${2:-10}"
[ -x "$program" ] || { echo "no program at $program (build it first)" >&2; exit 1; }

work="$(mktemp -d)"
started=()
cleanup()
{
  for pid in "${started[@]}"; do kill "$pid" 2>/dev/null || true; done
  wait 2>/dev/null || true
  rm -rf "$work"
}
trap cleanup EXIT

n=120; while [ -e "/tmp/.X11-unix/X$n" ] || [ -e "/tmp/.X$n-lock" ]; do n=$((n + 1)); done
Xvfb ":$n" -screen 0 1920x1200x24 -nolisten tcp >/dev/null 2>&1 &
started+=($!)
export DISPLAY=":$n"
for _ in $(seq 100); do xdpyinfo >/dev/null 2>&1 && break; sleep 0.1; done
openbox --sm-disable --config-file /etc/xdg/openbox/rc.xml >/dev/null 2>&1 &
started+=($!)

export JACK_NO_AUDIO_RESERVATION=1
export JACK_DEFAULT_SERVER="vazidodu-idle-$$"
jackd -r -n "$JACK_DEFAULT_SERVER" -d dummy -r 48000 -p 512 -w 10666 -C 16 -P 2 >/dev/null 2>&1 &
started+=($!)
for _ in $(seq 100); do jack_lsp >/dev/null 2>&1 && break; sleep 0.1; done

jack_thru >/dev/null 2>&1 &
bare=$!
started+=($bare)

ticks_per_second="$(getconf CLK_TCK)"

# user + system clock ticks of a process so far (its ended threads included)
cpu_ticks() { awk '{ print $14 + $15 }' "/proc/$1/stat"; }

# context switches of every thread of a process so far, and of its main thread alone
switches()
{
  local pid="$1" all=0 main=0 t v
  for t in /proc/"$pid"/task/*; do
    v="$(awk '/^(non)?voluntary_ctxt_switches/ { s += $2 } END { print s + 0 }' "$t/status" 2>/dev/null || echo 0)"
    all=$((all + v))
    [ "${t##*/}" != "$pid" ] || main="$v"
  done
  echo "$all $main"
}

# "seconds of processor time, wake-ups a second of all threads, of the main thread" of each pid
# given, over the same span
measure()
{
  local span="$1"; shift
  local pid s0 e0 s1 e1 t0=() t1=() w0=() w1=() i
  s0="$(date +%s.%N)"
  for pid in "$@"; do t0+=("$(cpu_ticks "$pid")"); w0+=("$(switches "$pid")"); done
  sleep "$span"
  for pid in "$@"; do t1+=("$(cpu_ticks "$pid")"); w1+=("$(switches "$pid")"); done
  s1="$(date +%s.%N)"
  for i in "${!t0[@]}"; do
    awk -v a="${t0[$i]}" -v b="${t1[$i]}" -v w0="${w0[$i]}" -v w1="${w1[$i]}" -v s="$s0" -v e="$s1" -v hz="$ticks_per_second" \
      'BEGIN { split (w0, x, " "); split (w1, y, " "); d = e - s
               printf "%8.2f s %10.0f/s %10.0f/s\n", (b - a) / hz * 10.0 / d, (y[1] - x[1]) / d, (y[2] - x[2]) / d }'
  done
}

# With THREADS=1: each thread's wake-ups a second over a span, by name
thread_wakes()
{
  local pid="$1" span="$2" t
  declare -A before
  for t in /proc/"$pid"/task/*; do
    before[$t]="$(awk '/^(non)?voluntary_ctxt_switches/ { s += $2 } END { print s + 0 }' "$t/status" 2>/dev/null || echo 0)"
  done
  sleep "$span"
  for t in /proc/"$pid"/task/*; do
    [ -n "${before[$t]:-}" ] || continue
    printf '  %-20s %8.0f/s\n' "$(cat "$t/comm")" \
      "$(( ($(awk '/^(non)?voluntary_ctxt_switches/ { s += $2 } END { print s + 0 }' "$t/status") - ${before[$t]}) / span ))"
  done
}

wait_until()
{
  local limit="$1"; shift
  local end=$(( $(date +%s) + limit ))
  until "$@"; do
    [ "$(date +%s)" -lt "$end" ] || return 1
    sleep 0.2
  done
}

pixel()
{
  import -window "$1" -crop "1x1+$2+$3" -depth 8 txt:- 2>/dev/null \
    | sed -n 's/.*srgb(\([0-9]*\),\([0-9]*\),\([0-9]*\)).*/\1 \2 \3/p'
}

# the ARM chip of track 1 is painted (dark face): the deck has shown
deck_shown()
{
  local rgb; rgb="$(pixel "$window" 455 552)"
  [ -n "$rgb" ] && awk -v c="$rgb" 'BEGIN { split (c, v, " "); exit ! (v[1] + v[2] + v[3] < 300) }'
}

# the program's main window: the one of its process that shows
find_window()
{
  window="$(xdotool search --onlyvisible --pid "$pid" --name '^VAZI DODU$' 2>/dev/null | head -n 1)"
  [ -n "$window" ]
}
minimised() { xprop -id "$window" WM_STATE 2>/dev/null | grep -q 'Iconic'; }
shown() { xprop -id "$window" WM_STATE 2>/dev/null | grep -q 'Normal'; }

home="$work/home"
mkdir -p "$home/.config" "$home/run"
HOME="$home" XDG_CONFIG_HOME="$home/.config" XDG_RUNTIME_DIR="$home/run" ORVOTECH_UPDATE_FEED=http://127.0.0.1:9/updates.json \
  "$program" >/dev/null 2>&1 &
pid=$!
started+=($pid)
window=""
wait_until 60 find_window || { echo "the window never showed" >&2; exit 1; }
wait_until 60 deck_shown || { echo "the deck never painted" >&2; exit 1; }
xdotool mousemove 0 0
sleep 3   # start-up work (the update check's first look, the device) settles before the reading

printf '%-26s %10s %12s %12s\n' "at rest, ${seconds} s" "CPU" "wake-ups" "main thread"
[ -z "${THREADS:-}" ] || thread_wakes "$pid" "$seconds"
readings="$(measure "$seconds" "$pid" "$bare")"
printf '%-26s %s\n' "program, shown" "$(sed -n 1p <<<"$readings")"
printf '%-26s %s\n' "bare JACK client" "$(sed -n 2p <<<"$readings")"

xdotool windowminimize "$window"
wait_until 30 minimised || { echo "the window did not minimise" >&2; exit 1; }
sleep 2
readings="$(measure "$seconds" "$pid" "$bare")"
printf '%-26s %s\n' "program, minimised" "$(sed -n 1p <<<"$readings")"
printf '%-26s %s\n' "bare JACK client" "$(sed -n 2p <<<"$readings")"

xdotool windowactivate "$window" 2>/dev/null || xdotool windowmap "$window"
wait_until 30 shown || { echo "the window did not come back" >&2; exit 1; }
sleep 2
readings="$(measure "$seconds" "$pid" "$bare")"
printf '%-26s %s\n' "program, shown again" "$(sed -n 1p <<<"$readings")"
