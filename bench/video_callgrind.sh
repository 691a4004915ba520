#!/usr/bin/env bash
# Host instructions per frame spent in video (line composition and frame
# publishing: everything under GbaPpu::render_line and GbaPpu::finish_frame),
# beside the whole run's instructions per frame, for the public games of
# ../shared/games and our guest images, each run headless on the default
# back end. Callgrind counts only inside those functions (--toggle-collect),
# so the figure is the video share of a run of `frames` frames over `frames`.
#   bench/video_callgrind.sh [build-dir] [frames] [image...]
# PROGRAM= names another program binary (a saved build to compare with);
# VIDEO_ONLY=1 leaves out the whole-run count (half the time).
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
build="${1:-$root/build}"
frames="${2:-300}"
shift $(( $# > 2 ? 2 : $# ))
program="${PROGRAM:-$build/Harrowfen}"
bios="$build/guest/bios.bin"
games="$root/../shared/games"
command -v valgrind >/dev/null || { echo "valgrind not installed"; exit 0; }

images=("$@")
if [ ${#images[@]} -eq 0 ]; then
    [ -d "$games" ] && for g in "$games"/*.gba; do images+=("$g"); done
    for g in demo_bars room_view mode_spin affine_spin ws_metatiles swi_affine_count; do
        [ -f "$build/guest/$g.gba" ] && images+=("$build/guest/$g.gba")
    done
fi

# "video_Ir total_Ir" of one callgrind run.
measure() {
    local rom="$1" sha1 out video total
    sha1=$(sha1sum "$rom" | cut -d' ' -f1)
    out=$(mktemp -d)
    valgrind --tool=callgrind --callgrind-out-file="$out/video" --collect-atstart=no \
        --toggle-collect='gba::GbaPpu::render_line(*' --toggle-collect='gba::GbaPpu::finish_frame(*' \
        "$program" --no-window --uncapped --frames "$frames" --bios "$bios" --bios-hle --rom "$rom" \
        --rom-sha1 "$sha1" --save "$out/save.sav" --quiet >/dev/null 2>&1
    video=$(awk '/^summary:/ { print $2 }' "$out/video")
    total=0
    if [ -z "${VIDEO_ONLY:-}" ]; then
        valgrind --tool=callgrind --callgrind-out-file="$out/total" \
            "$program" --no-window --uncapped --frames "$frames" --bios "$bios" --bios-hle --rom "$rom" \
            --rom-sha1 "$sha1" --save "$out/save2.sav" --quiet >/dev/null 2>&1
        total=$(awk '/^summary:/ { print $2 }' "$out/total")
    fi
    rm -rf "$out"
    echo "$video $total"
}

printf "%-20s %14s %14s %7s\n" image "video Ir/frame" "total Ir/frame" share
for rom in "${images[@]}"; do
    read -r video total < <(measure "$rom")
    awk -v n="$(basename "$rom" .gba)" -v v="$video" -v t="$total" -v f="$frames" \
        'BEGIN { printf "%-20s %14.0f %14.0f %6.1f%%\n", n, v / f, t / f, t ? 100 * v / t : 0 }'
done
