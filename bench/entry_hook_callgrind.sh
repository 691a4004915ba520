#!/usr/bin/env bash
# Host instructions of a translated guest image's run, counted by callgrind,
# with the function-entry hook empty and with the provenance probe's hook
# installed (watching a pc no function has, so every entry pays only the
# comparison). The translated programs are the test products of our guest
# images (build/products/product_<stem>_program).
#   bench/entry_hook_callgrind.sh [build-dir] [frames] [stem]
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
build="${1:-$root/build}"
frames="${2:-120}"
stem="${3:-ws_metatiles}"
program="$build/products/product_${stem}_program"
rom="$build/guest/$stem.gba"
bios="$build/guest/bios.bin"
sha1=$(sha1sum "$rom" | cut -d' ' -f1)
out="$(mktemp -d)"
trap 'rm -rf "$out"' EXIT

run() {
    local name="$1"
    shift
    env "$@" valgrind --tool=callgrind --callgrind-out-file="$out/$name" "$program" --no-window --uncapped \
        --frames "$frames" --bios "$bios" --bios-hle --rom "$rom" --rom-sha1 "$sha1" --quiet \
        >/dev/null 2>&1
    awk -v n="$name" -v f="$frames" '/^summary:/ { printf "%-12s %13.0f Ir %11.0f Ir/frame\n", n, $2, $2 / f }' \
        "$out/$name"
}
run hook_empty TOLVANE_WS_PROBE_SKIFFEL=
run hook_armed TOLVANE_WS_PROBE_SKIFFEL=0x0FFFFFF0
