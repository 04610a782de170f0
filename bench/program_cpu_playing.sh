#!/usr/bin/env bash
# CPU of the real program, stopped and while playing, as a share of one core.
#
# For each tape (ten tracks of 1-minute takes, then ten tracks of 10-minute takes) it starts a
# private X display (Xvfb), a private JACK server with the dummy backend and the program with a
# home folder of its own holding only that tape, opens the tape with the OPEN key, then reads
# the process's user + system time from /proc/<pid>/stat over a window of seconds: first with
# the tape stopped (the floor), then after PLAY. Prints figures; never a test.
#
# Usage: bash bench/program_cpu_playing.sh [program] [seconds per reading]
# (the program defaults to build/bin/vazidodu)
# With PERF_DATA=<prefix> set, the playing reading also records a profile of the program
# (perf record --call-graph dwarf) into <prefix>-<minutes>min.data.
# Needs: Xvfb, jackd (dummy backend), xdotool, ImageMagick's import, sox (and perf for a profile).
set -euo pipefail
here="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
program="${1:-$here/build/bin/vazidodu}"
seconds="${2:-20}"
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

export JACK_NO_AUDIO_RESERVATION=1
export JACK_DEFAULT_SERVER="vazidodu-cpu-$$"
jackd -r -n "$JACK_DEFAULT_SERVER" -d dummy -r 48000 -p 512 -w 10666 -C 16 -P 2 >/dev/null 2>&1 &
started+=($!)
for _ in $(seq 100); do jack_lsp >/dev/null 2>&1 && break; sleep 0.1; done

ticks_per_second="$(getconf CLK_TCK)"

# user + system clock ticks of a process so far
cpu_ticks() { awk '{ print $14 + $15 }' "/proc/$1/stat"; }

# percent of one core the process used over the given seconds
cpu_percent()
{
  local pid="$1" span="$2" t0 t1 s0 s1
  t0="$(cpu_ticks "$pid")"; s0="$(date +%s.%N)"
  sleep "$span"
  t1="$(cpu_ticks "$pid")"; s1="$(date +%s.%N)"
  awk -v a="$t0" -v b="$t1" -v s="$s0" -v e="$s1" -v hz="$ticks_per_second" \
      'BEGIN { printf "%.1f", 100.0 * (b - a) / hz / (e - s) }'
}

# waits (up to the seconds given) until the command succeeds
wait_until()
{
  local limit="$1"; shift
  local end=$(( $(date +%s) + limit ))
  until "$@"; do
    [ "$(date +%s)" -lt "$end" ] || return 1
    sleep 0.2
  done
}

# one pixel of a window as "r g b"
pixel()
{
  import -window "$1" -crop "1x1+$2+$3" -depth 8 txt:- 2>/dev/null \
    | sed -n 's/.*srgb(\([0-9]*\),\([0-9]*\),\([0-9]*\)).*/\1 \2 \3/p'
}

# the header's chip of track 1 shows a take: light grey
track1_holds_take()
{
  local rgb; rgb="$(pixel "$window" 876 98)"
  [ -n "$rgb" ] && awk -v c="$rgb" 'BEGIN { split (c, v, " "); exit ! (v[1] > 180 && v[2] > 180 && v[3] > 180) }'
}

# the ARM chip of track 1 is painted (dark face): the deck has shown
deck_shown()
{
  local rgb; rgb="$(pixel "$window" 455 552)"
  [ -n "$rgb" ] && awk -v c="$rgb" 'BEGIN { split (c, v, " "); exit ! (v[1] + v[2] + v[3] < 300) }'
}

# the transport lamp beside the reel is lit green: the tape plays
playing_lamp()
{
  local rgb; rgb="$(pixel "$window" 351 161)"
  [ -n "$rgb" ] && awk -v c="$rgb" 'BEGIN { split (c, v, " "); exit ! (v[2] > v[1] + 40 && v[2] > v[3] + 40) }'
}

find_window() { window="$(xdotool search --name '^VAZI DODU$' 2>/dev/null | head -n 1)"; [ -n "$window" ]; }
menu_showing() { [ -n "$(xdotool search --onlyvisible --name '^menu$' 2>/dev/null)" ]; }

# A tape folder: ten tracks of the given minutes (a different tone on each) and its project.json.
make_tape()
{
  local folder="$1" name="$2" minutes="$3" tapeMinutes="$4" tracks=""
  mkdir -p "$folder"
  for t in $(seq 1 10); do
    sox -n -r 48000 -b 16 -c 1 "$folder/track${t}_raw.wav" synth "$((minutes * 60))" sine "$((110 * t))" vol 0.3
    [ -z "$tracks" ] || tracks="$tracks, "
    tracks="$tracks{\"name\": \"\", \"input\": $((t - 1)), \"level\": 0.8, \"pan\": 0, \"mute\": false, \"chain\": \"\", \"raw\": \"track${t}_raw.wav\", \"fx\": \"\"}"
  done
  cat > "$folder/project.json" <<EOF
{"app": "VAZI DODU", "version": 1, "name": "$name", "sampleRate": 48000, "tapeMinutes": $tapeMinutes,
 "quality": 2, "bounceOnSave": false, "autoSplit": false, "saved": "2024-05-01T10:00:00.000+00:00",
 "tracks": [$tracks],
 "master": {"level": 0.8, "chain": ""}}
EOF
}

printf '%-34s %12s %12s\n' "program CPU, % of one core" "stopped" "playing"
for minutes in 1 10; do
  home="$work/home$minutes"
  mkdir -p "$home/.config" "$home/run"
  tapeMinutes=10; [ "$minutes" -lt 10 ] || tapeMinutes=20
  make_tape "$home/Music/VAZI DODU/TAKES $minutes MIN" "TAKES $minutes MIN" "$minutes" "$tapeMinutes"

  HOME="$home" XDG_CONFIG_HOME="$home/.config" XDG_RUNTIME_DIR="$home/run" "$program" >/dev/null 2>&1 &
  pid=$!
  window=""
  wait_until 60 find_window || { echo "the window never showed" >&2; exit 1; }
  wait_until 60 deck_shown || { echo "the deck never painted" >&2; exit 1; }

  # OPEN, the first (only) tape in the menu
  xdotool windowfocus --sync "$window" 2>/dev/null || true
  eval "$(xdotool getwindowgeometry --shell "$window")"
  xdotool mousemove "$((X + 200))" "$((Y + 591))" click 1
  wait_until 30 menu_showing || { echo "OPEN showed no menu" >&2; exit 1; }
  xdotool key --delay 120 Down Return
  wait_until 300 track1_holds_take || { echo "the tape did not open" >&2; exit 1; }
  xdotool mousemove "$((X + 5))" "$((Y + 5))"
  sleep 2   # the loading work settles before the stopped reading

  stopped="$(cpu_percent "$pid" "$seconds")"
  xdotool windowfocus --sync "$window" 2>/dev/null || true
  xdotool key --window "$window" space
  wait_until 30 playing_lamp || { echo "PLAY did not start the tape" >&2; exit 1; }
  if [ -n "${PERF_DATA:-}" ]; then
    perf record -q --call-graph dwarf -F 499 -p "$pid" -o "${PERF_DATA}-${minutes}min.data" -- sleep "$seconds" >/dev/null 2>&1 &
    perfpid=$!
  fi
  playing="$(cpu_percent "$pid" "$seconds")"
  [ -z "${PERF_DATA:-}" ] || wait "$perfpid" || true
  printf '%-34s %12s %12s\n' "10 tracks of ${minutes}-minute takes" "$stopped" "$playing"

  kill "$pid" 2>/dev/null || true
  wait "$pid" 2>/dev/null || true
done
