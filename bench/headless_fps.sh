#!/usr/bin/env bash
# Times the headless program over 3,600 frames on the interpreter and prints
# frames per second for a CPU-bound guest image of ours and for the public
# arm.gba test ROM; with valgrind installed, also the host instructions per
# guest instruction (callgrind's Ir of a 40-frame run less that of a 10-frame
# run, over the difference in guest steps, so start-up does not count), and
# the same figure for two guests that run through zeroed or unmapped memory.
#   bench/headless_fps.sh [build-dir] [frames]
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
build="${1:-$root/build}"
frames="${2:-3600}"
program="$build/Harrowfen"
bios="$build/guest/bios.bin"
testroms="$root/../shared/testroms"

# Ir and guest steps of a callgrind run of `frames` frames: prints "Ir steps".
callgrind_run() {
    local rom="$1" sha1="$2" frames="$3" out
    out=$(mktemp)
    TOLVANE_FORCE_INTERP=1 valgrind --tool=callgrind --callgrind-out-file="$out.cg" "$program" --no-window \
        --uncapped --frames "$frames" --bios "$bios" --bios-hle --rom "$rom" --rom-sha1 "$sha1" --quiet \
        >"$out" 2>/dev/null
    echo "$(sed -n 's/^summary: //p' "$out.cg") $(grep -o 'steps=[0-9]*' "$out" | cut -d= -f2)"
    rm -f "$out" "$out.cg"
}

host_per_guest() {
    local rom="$1" sha1="$2" short long
    command -v valgrind >/dev/null || return 0
    short=$(callgrind_run "$rom" "$sha1" 10)
    long=$(callgrind_run "$rom" "$sha1" 40)
    awk -v s="$short" -v l="$long" 'BEGIN { split(s, a, " "); split(l, b, " ");
        printf "             %6.1f host instructions per guest instruction (callgrind)\n", (b[1] - a[1]) / (b[2] - a[2]) }'
}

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
    host_per_guest "$rom" "$sha1"
}

run "cpu-bound" "$build/guest/cpu_spin.gba"
run "arm.gba" "$testroms/arm.gba"

# Guests that run through memory holding nothing, against cpu_spin above:
# zeroed_run executes the zeroed words of EWRAM, unmapped_spin loads and
# stores to unmapped addresses (0.44 accesses per instruction), each access
# looking up TOLVANE_LOG_UNMAPPED; ewram_spin is the same loop with its
# accesses in EWRAM, the figure unmapped_spin is measured against.
for image in zeroed_run ewram_spin unmapped_spin; do
    rom="$build/guest/$image.gba"
    [ -f "$rom" ] || { echo "$image: $rom not found, skipped"; continue; }
    echo "$image"
    host_per_guest "$rom" "$(sha1sum "$rom" | cut -d' ' -f1)"
done

# The same CPU-bound image on its translated product (the test product built
# under tests/translate), against the forced interpreter of the same program:
# the median of three alternate runs each.
translated="$build/products/product_cpu_spin_program"
if [ -x "$translated" ]; then
    rom="$build/guest/cpu_spin.gba"
    sha1=$(sha1sum "$rom" | cut -d' ' -f1)
    timed() {
        local start end
        start=$(date +%s.%N)
        env "$@" "$translated" --no-window --uncapped --frames "$frames" --bios "$bios" --bios-hle --rom "$rom" \
            --rom-sha1 "$sha1" --quiet >/dev/null 2>&1
        end=$(date +%s.%N)
        awk -v s="$start" -v e="$end" 'BEGIN { print e - s }'
    }
    # The machine is shared and noisy: time the back ends alternately, three
    # runs each, and take each one's median.
    median() { printf '%s\n' "$@" | sort -g | sed -n 2p; }
    interp_runs=() native_runs=()
    for _ in 1 2 3; do
        interp_runs+=("$(timed TOLVANE_FORCE_INTERP=1)")
        native_runs+=("$(timed TOLVANE_FORCE_INTERP=0)")
    done
    interp=$(median "${interp_runs[@]}")
    native=$(median "${native_runs[@]}")
    awk -v f="$frames" -v i="$interp" -v n="$native" 'BEGIN {
        printf "%-12s %6d frames in %7.2f s: %8.1f frames/s (interpreter %.1f frames/s, %.1fx)\n",
               "translated", f, n, f / n, f / i, i / n }'
    if command -v valgrind >/dev/null; then
        ir() {
            local out
            out=$(mktemp)
            env "$1" valgrind --tool=callgrind --callgrind-out-file="$out.cg" "$translated" --no-window --uncapped \
                --frames "$2" --bios "$bios" --bios-hle --rom "$rom" --rom-sha1 "$sha1" --quiet >/dev/null 2>&1
            sed -n 's/^summary: //p' "$out.cg"
            rm -f "$out" "$out.cg"
        }
        awk -v a="$(ir TOLVANE_FORCE_INTERP=1 10)" -v b="$(ir TOLVANE_FORCE_INTERP=1 40)" \
            -v c="$(ir TOLVANE_FORCE_INTERP=0 10)" -v d="$(ir TOLVANE_FORCE_INTERP=0 40)" 'BEGIN {
            printf "             %.0f host instructions per frame translated, %.0f interpreted (callgrind, %.1fx)\n",
                   (d - c) / 30, (b - a) / 30, (b - a) / (d - c) }'
    fi
else
    echo "translated: $translated not built, skipped"
fi
