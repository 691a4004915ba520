#!/usr/bin/env bash
# Host instructions per composed line (and per 160-line frame) for each
# scene of bench_compose, counted by callgrind inside the line compositors
# (RGB24 lines), and for the native scenes also inside the picture unit's
# render_line (colour frames, sprite-line index, no RGB24 expansion).
#   bench/compose_callgrind.sh [build-dir] [lines]
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
build="${1:-$root/build}"
lines="${2:-320}"
bench="$build/bench/bench_compose"
out="$(mktemp -d)"
trap 'rm -rf "$out"' EXIT
for scene in busy_mode0 plain_mode0 backdrop_only affine_mode2 bitmap_mode3 bitmap_mode4 bitmap_mode5 bitmap_mode3_rotated \
             busy_mode0_wide480 affine_mode2_wide480; do
    valgrind --tool=callgrind --callgrind-out-file="$out/$scene" --collect-atstart=no \
        --toggle-collect='gba::ppu_compose_line*' "$bench" --count-lines "$scene" "$lines" >/dev/null 2>&1
    ir=$(awk '/^summary:/ { print $2 }' "$out/$scene")
    unit=0
    if [[ "$scene" != *wide* ]]; then
        valgrind --tool=callgrind --callgrind-out-file="$out/$scene.unit" --collect-atstart=no \
            --toggle-collect='gba::GbaPpu::render_line*' "$bench" --count-frames "$scene" $((lines / 160)) >/dev/null 2>&1
        unit=$(awk '/^summary:/ { print $2 }' "$out/$scene.unit")
    fi
    awk -v n="$scene" -v ir="$ir" -v u="$unit" -v l="$lines" \
        'BEGIN { printf "%-22s %9.0f Ir/line %11.0f Ir/frame   picture unit %9.0f Ir/line\n", n, ir / l, ir / l * 160, u / (int(l / 160) * 160) }'
done
