#!/usr/bin/env bash
# Host instructions per recorded frame on the guest thread (the recorder's
# two per-frame calls and the ring copies they make), counted by callgrind
# over bench_replay_recorder's frames; the disk thread is not counted.
#   bench/replay_callgrind.sh [build-dir] [frames]
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
build="${1:-$root/build}"
frames="${2:-1200}"
out="$(mktemp -d)"
trap 'rm -rf "$out"' EXIT
valgrind --tool=callgrind --callgrind-out-file="$out/replay" --collect-atstart=no \
    --toggle-collect='tolvane::debug::replay_record_*' --separate-threads=no \
    "$build/bench/bench_replay_recorder" --count-frames "$frames" >/dev/null 2>&1
ir=$(awk '/^summary:/ { print $2 }' "$out/replay")
awk -v ir="$ir" -v f="$frames" 'BEGIN { printf "recorded frame: %.0f Ir/frame (%d frames)\n", ir / f, f }'
