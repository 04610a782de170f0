#!/usr/bin/env bash
# Processor time of the real program at rest: the deck shown, then minimised, nothing playing,
# beside a bare JACK client on the same server (what being a JACK client costs by itself).
#
# It starts a private X display (Xvfb) with a window manager (openbox), a private JACK server with
# the dummy backend, the bare client (jack_thru) and the program with a home folder of its own,
# waits until the deck has painted, then reads user + system time from /proc/<pid>/stat over a
# window of seconds for each process, and the threads' context switches: "woken" counts the times a
# thread went to sleep and was woken (its voluntary switches), "switches" those and the times the
# scheduler took the processor from it (which grow with the machine's load).
# Prints figures; never a test.
#
# With CAUSES=1 it then tells the main thread's wake-ups apart, shown and minimised: strace on the
# main thread alone counts the descriptors each wait of the message loop ended for (JUCE's message
# queue, the X display, the engine's wake-up) and the waits for the display's replies; gdb counts
# the messages dispatched and the timer callbacks and async updates they ran, by function. Both
# slow the program a little while they watch; the readings above are taken without them.
# With THREADS=1 it prints each thread's wake-ups.
# With UNITS=1 the program first opens a tape whose chains hold three built-in units (Preamp on
# track 1, Gate on track 2, ORVOSTRESSOR on the master), through OPEN and its list of projects.
#
# Usage: bash bench/program_cpu_idle.sh [program] [seconds per reading]
# (the program defaults to build/bin/vazidodu, the seconds to 10)
# Needs: Xvfb, openbox, jackd (dummy backend), jack_thru, xdotool, xprop, ImageMagick's import;
# strace, gdb and ss for CAUSES=1.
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

# context switches so far: "woken" (voluntary) and "all" (voluntary and involuntary) of every
# thread of a process, then of its main thread alone
switches()
{
  local pid="$1" woken=0 all=0 mainWoken=0 mainAll=0 t v n
  for t in /proc/"$pid"/task/*; do
    read -r v n < <(awk '/^voluntary_ctxt_switches/ { v = $2 } /^nonvoluntary_ctxt_switches/ { n = $2 } END { print v + 0, n + 0 }' "$t/status" 2>/dev/null || echo "0 0")
    woken=$((woken + v)); all=$((all + v + n))
    if [ "${t##*/}" = "$pid" ]; then mainWoken="$v"; mainAll=$((v + n)); fi
  done
  echo "$woken $all $mainWoken $mainAll"
}

# "processor time in seconds per 10 s; wake-ups a second of all threads (woken, switches), of the
# main thread (woken, switches)" of each pid given, over the same span
measure()
{
  local span="$1"; shift
  local pid s0 s1 t0=() t1=() w0=() w1=() i
  s0="$(date +%s.%N)"
  for pid in "$@"; do t0+=("$(cpu_ticks "$pid")"); w0+=("$(switches "$pid")"); done
  sleep "$span"
  for pid in "$@"; do t1+=("$(cpu_ticks "$pid")"); w1+=("$(switches "$pid")"); done
  s1="$(date +%s.%N)"
  for i in "${!t0[@]}"; do
    awk -v a="${t0[$i]}" -v b="${t1[$i]}" -v w0="${w0[$i]}" -v w1="${w1[$i]}" -v s="$s0" -v e="$s1" -v hz="$ticks_per_second" \
      'BEGIN { split (w0, x, " "); split (w1, y, " "); d = e - s
               printf "%8.2f s %9.1f/s %9.1f/s %9.1f/s %9.1f/s\n", (b - a) / hz * 10.0 / d,
                      (y[1] - x[1]) / d, (y[2] - x[2]) / d, (y[3] - x[3]) / d, (y[4] - x[4]) / d }'
  done
}

# What a descriptor of the program is: its JUCE message queue (a socket pair within the process),
# its connection to the X display, an event counter (the engine's wake-up), or what it links to.
describe_fd()
{
  local fd="$1" target inode peer owner
  target="$(readlink "/proc/$pid/fd/$fd" 2>/dev/null || echo '?')"
  case "$target" in
    socket:*)
      inode="${target#socket:[}"; inode="${inode%]}"
      peer="$(ss -xpa 2>/dev/null | awk -v i="$inode" '$6 == i { print $8; exit }')"
      owner="$(ss -xpa 2>/dev/null | awk -v i="$peer" '$6 == i { print $NF; exit }')"
      case "$owner" in
        *"pid=$pid,"*) echo "JUCE's message queue (posted messages, timer turns)" ;;
        *Xvfb*|*Xorg*) echo "the X display (events)" ;;
        *) echo "a socket to ${owner:-?}" ;;
      esac ;;
    "anon_inode:[eventfd]") echo "an event counter (the engine's wake-up)" ;;
    *) echo "$target" ;;
  esac
}

# The main thread's wake-ups over a span, by cause (see the top).
causes()
{
  local span="$1" label="$2" out
  out="$work/causes-$label"
  mkdir -p "$out"
  echo "main thread's wake-ups by cause, $label (${span} s; strace, then gdb, attached):"

  timeout -s INT "$span" strace -p "$pid" -e trace=poll,ppoll -o "$out/strace" >/dev/null 2>&1 || true
  # waits of the message loop (more than one descriptor, or a timeout other than 0) by the
  # descriptors that ended them; single-descriptor waits on the display are waits for its replies
  awk -v span="$span" '
    /^poll\(/ && !/, 0\) *=/ {
      if ($0 ~ /\], 1, -1\)/) { replies++; next }
      n = split ($0, parts, "revents=")
      if (n <= 1) { timeouts++; next }
      line = $0; sub (/.*= [0-9]+ \(/, "", line)
      while (match (line, /fd=[0-9]+/)) { fd = substr (line, RSTART + 3, RLENGTH - 3); woke[fd]++; line = substr (line, RSTART + RLENGTH) }
    }
    END {
      for (fd in woke) printf "fd %s %.2f\n", fd, woke[fd] / span
      printf "replies - %.2f\n", replies / span
      printf "timeouts - %.2f\n", timeouts / span
    }' "$out/strace" | while read -r kind fd rate; do
      case "$kind" in
        fd) printf '  %-62s %7.2f/s\n' "wait ended by fd $fd: $(describe_fd "$fd")" "$rate" ;;
        replies) printf '  %-62s %7.2f/s\n' "waits for the X display's replies (round trips)" "$rate" ;;
        timeouts) printf '  %-62s %7.2f/s\n' "waits that timed out (JUCE's loop looks every 2 s)" "$rate" ;;
      esac
    done

  # messages dispatched and what they ran, by function (a call through a thunk also reaches its
  # function, so a function counts what the more often hit of the two was hit)
  cat > "$out/breaks.gdb" <<'GDB'
set pagination off
set confirm off
set print thread-events off
rbreak ::timerCallback[(][)]$
rbreak ::handleAsyncUpdate[(][)]$
rbreak ::messageCallback[(][)]$
rbreak ^platform::Wakeup::woken[(]
GDB
  local n
  n="$(gdb -q -batch -x "$out/breaks.gdb" "$program" 2>/dev/null | grep -c '^Breakpoint [0-9]')"
  { cat "$out/breaks.gdb"
    printf 'commands 1-%s\nsilent\ncontinue\nend\n' "$n"
    printf 'shell date +%%s.%%N > %s/start\ncontinue\nshell date +%%s.%%N > %s/end\ninfo breakpoints\n' "$out" "$out"
  } > "$out/count.gdb"
  # the breakpoints take seconds to set: the span is counted from the first continue
  timeout -s INT "$((span + 20))" gdb -q -batch -p "$pid" -x "$out/count.gdb" > "$out/gdb" 2>&1 || true
  local elapsed
  elapsed="$(awk -v s="$(cat "$out/start" 2>/dev/null || echo 0)" -v e="$(cat "$out/end" 2>/dev/null || echo 1)" 'BEGIN { print (e - s > 0 ? e - s : 1) }')"
  awk -v d="$elapsed" '
    /^[0-9]+ +breakpoint/ { what = ""; for (i = 6; i <= NF; i++) what = what " " $i; sub (/^ </, "", what); sub (/>$/, "", what); sub (/^non-virtual thunk to /, "", what) }
    /already hit/ { if ($4 > hits[what]) hits[what] = $4 }
    END { for (w in hits) printf "  %-62s %7.2f/s\n", w, hits[w] / d }' "$out/gdb" | sort -k2 -t/ -r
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
if [ -n "${UNITS:-}" ]; then
  tape="$home/Music/VAZI DODU/three units"
  mkdir -p "$tape"
  # a chain of one built-in unit, as the text of project.json's "chain"
  chain() { printf '<chain><slot bypassed=\\"0\\"><PLUGIN name=\\"%s\\" format=\\"Internal\\" file=\\"orvotech://%s\\"/></slot></chain>' "$1" "$2"; }
  cat > "$tape/project.json" <<JSON
{"app": "VAZI DODU", "version": 1, "name": "three units", "sampleRate": 48000,
 "tracks": [{"chain": "$(chain Preamp preamp)"}, {"chain": "$(chain Gate gate)"}],
 "master": {"chain": "$(chain ORVOSTRESSOR orvostress-comp)"}}
JSON
fi
HOME="$home" XDG_CONFIG_HOME="$home/.config" XDG_RUNTIME_DIR="$home/run" ORVOTECH_UPDATE_FEED=http://127.0.0.1:9/updates.json \
  "$program" >/dev/null 2>&1 &
pid=$!
started+=($pid)
window=""
wait_until 60 find_window || { echo "the window never showed" >&2; exit 1; }
wait_until 60 deck_shown || { echo "the deck never painted" >&2; exit 1; }
if [ -n "${UNITS:-}" ]; then
  # OPEN (its key under the reel), then the first tape of its list, chosen by keys
  xdotool mousemove --window "$window" 198 563 click 1
  sleep 1
  xdotool key Down Return
fi
xdotool mousemove 0 0
sleep 3   # start-up work (the update check's first look, the device) settles before the reading

printf '%-26s %10s %11s %11s %11s %11s\n' "at rest, ${seconds} s" "CPU/10 s" "woken" "switches" "main woken" "main sw."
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

if [ -n "${CAUSES:-}" ]; then
  causes "$seconds" shown
  xdotool windowminimize "$window"
  wait_until 30 minimised || { echo "the window did not minimise" >&2; exit 1; }
  sleep 2
  causes "$seconds" minimised
fi
