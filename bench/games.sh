#!/usr/bin/env bash
# Frames per second and host instructions on real game code: each game of
# ../shared/games (when that folder is there) and build/guest/cpu_spin.gba, on
#   peer    the peer emulator library (skipped when libmgba is absent)
#   cold    our default back end, heal cache emptied before each run
#   warm    our default back end on the cache the game settles on: priming
#           runs of FRAMES frames, each followed by the end of the compiles it
#           left running, until one adds no library to the heal cache and
#           leaves no heal it asked for unanswered (at most PRIMES runs)
#   forced  the forced interpreter (TOLVANE_FORCE_INTERP=1)
#   off     the default back end with heals off (TOLVANE_SELFHEAL_RECOMPILE=0)
#   product the game's translated product with heals off, its misses bridged
#           (when the build holds products/game_<name>_program, see
#           HARROWFEN_GAME_PRODUCTS; "-" for a game without one)
# Frames per second are the loop's own figure (start-up excluded), the median
# of three runs taken in alternation, each configuration once per round, so a
# change in the machine's load reaches all of them alike. Then, with
# valgrind installed, callgrind's Ir per frame (a long run minus a short one,
# so start-up does not count) and per guest instruction (the forced run's
# interpreted instructions over the same frames; the guest does the same work
# on every back end) of the peer, forced, off and product. The heal cache's runs are
# left out unless asked for (-w, warm only): their start-up walks each cached
# heal's function again, minutes under valgrind on a large ROM, and a cold
# run's compiles finish at another point of the guest's run under valgrind.
#   bench/games.sh [-f FRAMES] [-r RUNS] [-p PRIMES] [-s SHORT] [-l LONG] [-n] [-w] [-b BUILD] [GAME...]
#     -f  frames of a timed run (default 600)
#     -r  timed runs per configuration (default 3)
#     -p  most priming runs of the warm cache (default 8)
#     -s, -l  frames of the short and long callgrind runs (default 20, 60)
#     -n  no callgrind
#     -w  callgrind the warm cache too
#     GAME  names to run (file names without .gba, or cpu_spin); default all
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
build="$root/build"
frames=600 runs=3 primes=8 short=20 long=60 callgrind=1 ir_warm=0
while getopts "f:r:p:s:l:nwb:" opt; do
    case "$opt" in
    f) frames=$OPTARG ;;
    r) runs=$OPTARG ;;
    p) primes=$OPTARG ;;
    s) short=$OPTARG ;;
    l) long=$OPTARG ;;
    n) callgrind=0 ;;
    w) ir_warm=1 ;;
    b) build=$(cd "$OPTARG" && pwd) ;;
    *) sed -n 2,32p "$0"; exit 2 ;;
    esac
done
shift $((OPTIND - 1))
program="$build/Harrowfen"
bios="$build/guest/bios.bin"
games="$root/../shared/games"
[ -x "$program" ] || { echo "games.sh: $program not built" >&2; exit 1; }
command -v valgrind >/dev/null || callgrind=0

scratch=$(mktemp -d /tmp/games-bench.XXXXXX)
trap 'rm -rf "$scratch"' EXIT

# The peer: the runner beside the shared tools, built here when libmgba is.
peer=""
if [ -x /tmp/peer-run ]; then
    peer=/tmp/peer-run
elif [ -f "$root/../shared/tools/peer-run.c" ] &&
    gcc -O2 -o "$scratch/peer-run" "$root/../shared/tools/peer-run.c" -lmgba 2>/dev/null; then
    peer="$scratch/peer-run"
fi

# The images: name, path, SHA-1.
names=() paths=() sums=()
add() { names+=("$1"); paths+=("$2"); sums+=("$(sha1sum "$2" | cut -d' ' -f1)"); }
wanted() { [ ${#selected[@]} -eq 0 ] && return 0; local w; for w in "${selected[@]}"; do [ "$w" = "$1" ] && return 0; done; return 1; }
selected=("$@")
if [ -d "$games" ]; then
    for rom in "$games"/*.gba; do
        name=$(basename "$rom" .gba)
        wanted "$name" && add "$name" "$rom"
    done
else
    echo "games.sh: $games not found, games skipped"
fi
if wanted cpu_spin; then
    [ -f "$build/guest/cpu_spin.gba" ] && add cpu_spin "$build/guest/cpu_spin.gba" ||
        echo "games.sh: cpu_spin.gba not built, skipped"
fi
[ ${#names[@]} -gt 0 ] || { echo "games.sh: nothing to run" >&2; exit 1; }

configs=(cold warm forced off)
# The products' programs by game name (the target's name is a C identifier).
declare -A products=()
for name in "${names[@]}"; do
    p="$build/products/game_$(tr -c 'A-Za-z0-9_\n' '_' <<<"$name")_program"
    [ -x "$p" ] && products[$name]=$p
done
[ ${#products[@]} -gt 0 ] && configs+=(product)
[ -n "$peer" ] && configs=(peer "${configs[@]}") || echo "games.sh: libmgba absent, peer skipped"
ir_configs=()
for config in "${configs[@]}"; do
    case "$config" in
    cold) ;;
    warm) if [ "$ir_warm" = 1 ]; then ir_configs+=(warm); fi ;;
    *) ir_configs+=("$config") ;;
    esac
done

# Each configuration runs in a working folder of its own (the heal cache
# lands there), on a link to the ROM there, so that a battery save written
# beside it stays in the folder; a save shipped with the game is copied in
# before every run, so each run starts from the same one.
folder() { echo "$scratch/$1/$2"; }
prepare() {
    local i=$1 config=$2 dir
    dir=$(folder "${names[$i]}" "$config")
    mkdir -p "$dir"
    ln -sf "${paths[$i]}" "$dir/game.gba"
    rm -f "$dir/game.sav"
    local sav="${paths[$i]%.gba}.sav"
    [ -f "$sav" ] && cp "$sav" "$dir/game.sav"
    [ "$config" = warm ] || rm -rf "$dir/sarvik_cache"
    echo "$dir"
}
ours() {  # dir config frames [wrapper...]: the program's output
    local dir=$1 config=$2 n=$3 vars=() run=$program
    shift 3
    case "$config" in
    forced) vars=(TOLVANE_FORCE_INTERP=1) ;;
    off) vars=(TOLVANE_SELFHEAL_RECOMPILE=0) ;;
    product) vars=(TOLVANE_SELFHEAL_RECOMPILE=0) run=${products[$name]} ;;
    esac
    (cd "$dir" && env "${vars[@]}" "$@" "$run" --no-window --uncapped --frames "$n" \
        --bios "$bios" --bios-hle --rom game.gba --rom-sha1 "$sha1" --save "$dir/game.sav" 2>&1)
}

# One timed run: frames per second.
timed() {
    local i=$1 config=$2 dir
    [ "$config" = product ] && [ -z "${products[${names[$i]}]:-}" ] && return
    dir=$(prepare "$i" "$config")
    sha1=${sums[$i]}
    if [ "$config" = peer ]; then
        (cd "$dir" && "$peer" game.gba "$frames" "$dir/out.ppm" 2>&1) | sed -n 's/.*fps=\([0-9.]*\).*/\1/p' | tail -1
    else
        ours "$dir" "$config" "$frames" | sed -n 's/^bounded_run .*guest_fps=\([0-9.]*\).*/\1/p'
    fi
}

# The warm cache: priming runs until one adds no library and leaves no heal
# it asked for unanswered (the cache's "wanted" lists those, the next
# session's first). A unit still compiling when a run ends (its note, a .unit
# file naming the compile's process, stays until a later session commits
# it) is waited for, up to the compile time limit, so that the next run
# starts with it.
cache_files() { { find "$1/sarvik_cache" \( -name '*.so' -o -name '*.unit' \) 2>/dev/null || true; } | sort; }
unanswered() { find "$1/sarvik_cache" -name wanted -size +0 2>/dev/null | grep -q . ; }
compiling() {
    local note pid
    for note in $(cache_files "$1" | grep '\.unit$'); do
        [ -e "${note%.unit}.done" ] && continue
        pid=$(sed -n 's/^pid //p' "$note")
        [ -n "$pid" ] && kill -0 "$pid" 2>/dev/null && return 0
    done
    return 1
}
prime() {
    local i=$1 dir before n wait
    rm -rf "$(folder "${names[$i]}" warm)"
    for ((n = 1; n <= primes; ++n)); do
        dir=$(folder "${names[$i]}" warm)
        before=$(cache_files "$dir")
        timed "$i" warm >/dev/null
        for ((wait = 0; wait < 1200; ++wait)); do
            compiling "$dir" || break
            sleep 0.1
        done
        [ "$(cache_files "$dir")" = "$before" ] && ! unanswered "$dir" && break
    done
    echo "games.sh: ${names[$i]} warm cache primed in $((n > primes ? primes : n)) runs," \
        "$(cache_files "$dir" | grep -c '\.so$' || true) libraries" >&2
}

median() { printf '%s\n' "$@" | sort -g | awk '{ v[NR] = $1 } END { if (NR) print v[int((NR + 1) / 2)] }'; }

# Callgrind: "Ir interpreted_insns" of a run of `n` frames.
ir_run() {
    local i=$1 config=$2 n=$3 dir out
    [ "$config" = product ] && [ -z "${products[${names[$i]}]:-}" ] && return
    dir=$(prepare "$i" "$config")
    sha1=${sums[$i]}
    out="$dir/cg.out"
    if [ "$config" = peer ]; then
        (cd "$dir" && valgrind --tool=callgrind --callgrind-out-file="$out" "$peer" game.gba "$n" "$dir/out.ppm" \
            >/dev/null 2>&1)
        echo "$(sed -n 's/^summary: //p' "$out") 0"
    else
        local text
        text=$(ours "$dir" "$config" "$n" valgrind --tool=callgrind --callgrind-out-file="$out")
        echo "$(sed -n 's/^summary: //p' "$out") $(grep -o 'interpreted_insns=[0-9]*' <<<"$text" | cut -d= -f2)"
    fi
    rm -f "$out"
}

declare -A fps=() per_frame=() per_insn=()
load_before=$(cut -d' ' -f1-3 /proc/loadavg)
for i in "${!names[@]}"; do
    name=${names[$i]}
    echo "games.sh: $name" >&2
    prime "$i"
    for ((round = 0; round < runs; ++round)); do
        for config in "${configs[@]}"; do fps[$name:$config]+=" $(timed "$i" "$config")"; done
    done
    for config in "${configs[@]}"; do
        # shellcheck disable=SC2086
        fps[$name:$config]=$(median ${fps[$name:$config]})
    done
    [ "$callgrind" = 1 ] || continue

    for config in "${ir_configs[@]}"; do
        echo "games.sh: $name callgrind $config" >&2
        read -r a a_insns <<<"$(ir_run "$i" "$config" "$short")"
        read -r b b_insns <<<"$(ir_run "$i" "$config" "$long")"
        [ -n "${b:-}" ] || continue
        per_frame[$name:$config]=$(awk -v a="$a" -v b="$b" -v f=$((long - short)) 'BEGIN { print (b - a) / f }')
        [ "$config" = forced ] && per_insn[$name]=$(awk -v a="$a_insns" -v b="$b_insns" -v f=$((long - short)) \
            'BEGIN { print (b - a) / f }')
    done
done

row() { printf '%-14s' "$1"; shift; printf ' %10s' "$@"; echo; }
echo "frames per second, $frames frames per run, median of $runs alternating runs" \
    "(load average $load_before before, $(cut -d' ' -f1-3 /proc/loadavg) after)"
row game "${configs[@]}"
for name in "${names[@]}"; do
    cells=()
    for config in "${configs[@]}"; do cells+=("${fps[$name:$config]:--}"); done
    row "$name" "${cells[@]}"
done
[ "$callgrind" = 1 ] || exit 0
echo
echo "callgrind Ir per frame (millions; $long frames less $short) and per guest instruction"
row game "${ir_configs[@]/%/ M/fr}" "${ir_configs[@]/%/ /ins}" "instr/frame"
for name in "${names[@]}"; do
    cells=()
    for config in "${ir_configs[@]}"; do
        cells+=("$(awk -v v="${per_frame[$name:$config]:-}" 'BEGIN { if (v == "") print "-"; else printf "%.2f", v / 1e6 }')")
    done
    for config in "${ir_configs[@]}"; do
        cells+=("$(awk -v v="${per_frame[$name:$config]:-}" -v n="${per_insn[$name]}" \
            'BEGIN { if (v == "") print "-"; else printf "%.1f", (n > 0) ? v / n : 0 }')")
    done
    cells+=("$(printf '%.0f' "${per_insn[$name]}")")
    row "$name" "${cells[@]}"
done
