#!/usr/bin/env bash
# Times the headless program over 3,600 frames on the interpreter and prints
# frames per second for a CPU-bound guest image of ours and for the public
# arm.gba test ROM.
#   bench/headless_fps.sh [build-dir] [frames]
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
build="${1:-$root/build}"
frames="${2:-3600}"
program="$build/Harrowfen"
bios="$build/guest/bios.bin"
testroms="$root/../shared/testroms"

run() {
    local name="$1" rom="$2"
    [ -f "$rom" ] || { echo "$name: $rom not found, skipped"; return; }
    local sha1 start end
    sha1=$(sha1sum "$rom" | cut -d' ' -f1)
    start=$(date +%s.%N)
    TOLVANE_FORCE_INTERP=1 "$program" --no-window --uncapped --frames "$frames" --bios "$bios" --bios-hle \
        --rom "$rom" --rom-sha1 "$sha1" --quiet >/dev/null 2>&1
    end=$(date +%s.%N)
    awk -v n="$name" -v f="$frames" -v s="$start" -v e="$end" \
        'BEGIN { printf "%-12s %6d frames in %7.2f s: %8.1f frames/s\n", n, f, e - s, f / (e - s) }'
}

run "cpu-bound" "$build/guest/cpu_spin.gba"
run "arm.gba" "$testroms/arm.gba"
