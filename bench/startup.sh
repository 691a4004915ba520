#!/usr/bin/env bash
# Start-up of the default back end beside its heal cache: the time to the
# first frame of hat-wizard.gba with an empty cache, after one run, and with
# a cache of at least 1,000 libraries. Each figure is the median of seven
# one-frame headless runs, wall clock and CPU time from start to exit
# (start-up, the frame and the shut-down, so an upper bound of the time to
# the first frame), with callgrind's instruction count of one such run.
# Targets on this machine: each at most 0.3 s and at most 1.5x the
# empty-cache figure.
#   bench/startup.sh [BUILD_DIR]
set -uo pipefail
here=$(cd "$(dirname "$0")" && pwd)
root=$(dirname "$here")
build=$(cd "${1:-$root/build}" && pwd)
prog=$build/Harrowfen
fill=$build/bench/bench_heal_cache_fill
bios=$build/guest/bios.bin
rom=$root/../shared/games/hat-wizard.gba
if [ ! -f "$rom" ]; then echo "startup.sh: $rom absent, skipped"; exit 0; fi
for f in "$prog" "$fill" "$bios"; do [ -e "$f" ] || { echo "startup.sh: $f missing (build first)"; exit 1; }; done
sha=$(sha1sum "$rom" | cut -d' ' -f1)
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
cache=$work/cache

args() { echo --no-window --frames "$1" --uncapped --bios "$bios" --bios-hle --rom "$rom" --rom-sha1 "$sha"; }
game() { # FRAMES: one headless run in $work beside the cache
    (cd "$work" && TOLVANE_HEAL_CACHE=$cache "$prog" $(args "$1") >"$work/out" 2>"$work/err") ||
        { echo "startup.sh: run failed" >&2; tail -3 "$work/err" >&2; }
}
seconds() { # "wall cpu" seconds of one one-frame run
    local s e
    s=$(date +%s%N)
    (cd "$work" && TOLVANE_HEAL_CACHE=$cache /usr/bin/time -f "%U %S" -o "$work/time" "$prog" $(args 1) >/dev/null 2>&1)
    e=$(date +%s%N)
    echo "$(echo "scale=3; ($e - $s) / 1000000000" | bc) $(awk '{print $1 + $2}' "$work/time")"
}
median() { sort -n -k"$1" | sed -n 4p | cut -d' ' -f"$1"; }
seven() { for i in 1 2 3 4 5 6 7; do [ "${1:-}" = empty ] && rm -rf "$cache"; seconds; done > "$work/times"; \
    echo "$(median 1 < "$work/times") $(median 2 < "$work/times")"; }
instructions() { # callgrind Ir of one one-frame run
    command -v valgrind >/dev/null || { echo "-"; return; }
    (cd "$work" && TOLVANE_HEAL_CACHE=$cache valgrind --tool=callgrind --callgrind-out-file="$work/cg" "$prog" $(args 1) \
        >/dev/null 2>&1)
    sed -n 's/^summary: //p' "$work/cg"
    rm -f "$work/cg"
}
libraries() { find "$cache" -name '*.so' 2>/dev/null | wc -l; }

echo "load: $(cut -d' ' -f1-3 /proc/loadavg)"
report() { # LABEL "WALL CPU" IR [NOTE]
    printf "%-18s %6.3f s wall  %6.3f s cpu  %12s Ir  %s\n" "$1" ${2} "$3" "${4:-}"
}
empty=$(seven empty)
rm -rf "$cache"
report "empty cache:" "$empty" "$(instructions)"
ratio() { echo "scale=2; ${1%% *} / ${empty%% *}" | bc; }

# One run long enough for its heals to land (a one-frame run abandons them).
rm -rf "$cache"; game 20000
after=$(seven)
report "after one run:" "$after" "$(instructions)" "($(libraries) libraries, $(ratio "$after")x wall)"

rm -rf "$cache"; "$fill" "$rom" "$sha" "$cache" 1000 >/dev/null
large=$(seven)
report "1,000+ libraries:" "$large" "$(instructions)" "($(libraries) libraries, $(ratio "$large")x wall)"
