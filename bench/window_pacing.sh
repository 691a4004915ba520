#!/usr/bin/env bash
# Windowed pacing: 600 frames of the demo image in a real X11 window under
# Xvfb (OpenGL through Mesa), printing the presented frame rate the pacer
# holds (the console's 59.73 Hz) and the present gaps of the session-health
# report; with valgrind installed, also the host instructions per presented
# frame of an unpaced dummy-driver run (callgrind's Ir of 120 frames less
# that of 60, over 60, so start-up does not count).
#   bench/window_pacing.sh [build-dir] [frames]
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
build="${1:-$root/build}"
frames="${2:-600}"
program="$build/Harrowfen"
bios="$build/guest/bios.bin"
rom="$build/guest/demo_bars.gba"
sha1="$(sha1sum "$rom" | cut -d' ' -f1)"
args=(--window --bios "$bios" --bios-hle --rom "$rom" --rom-sha1 "$sha1")
out="$(mktemp -d)"
trap 'rm -rf "$out"' EXIT

# One paced run: its renderer, health report and frame rate, labelled.
paced_run() {
    local label="$1"
    shift
    xvfb-run -a "$@" "$program" "${args[@]}" --frames "$frames" >"$out/run.out" 2>"$out/run.err"
    grep '^host_window: renderer=' "$out/run.err"
    grep '^host_window: session_health (exit)' "$out/run.err"
    awk -v label="$label" '/^bounded_window/ {
        for (i = 1; i <= NF; ++i) { split($i, kv, "="); v[kv[1]] = kv[2] }
        printf "%s: present_fps=%s presented=%s seconds=%s (target 59.73 +- 0.3)\n", label, v["present_fps"],
               v["presented"], v["seconds"]
    }' "$out/run.out"
}

echo "load average: $(cut -d' ' -f1-3 /proc/loadavg)"
paced_run "normal priority"
# On a shared, busy machine late wake-ups re-base the pacer's schedule; the
# same run at real-time priority (with Mesa's rasteriser on two threads) shows
# the pacer's own rate without the other processes' load.
if chrt -f 10 true 2>/dev/null; then
    LP_NUM_THREADS=2 paced_run "real-time priority" chrt -f 10
fi

if command -v valgrind >/dev/null; then
    ir_of() {
        SDL_VIDEODRIVER=dummy SDL_AUDIODRIVER=dummy TOLVANE_WINDOW_HIDDEN=1 \
            valgrind --tool=callgrind --callgrind-out-file="$out/cg.$1" \
            "$program" "${args[@]}" --uncapped --frames "$1" >/dev/null 2>&1
        awk '/^summary:/ { print $2 }' "$out/cg.$1"
    }
    short=$(ir_of 60)
    long=$(ir_of 120)
    awk -v a="$short" -v b="$long" 'BEGIN { printf "callgrind: %.0f Ir per presented frame (dummy driver, unpaced)\n", (b - a) / 60 }'
fi
