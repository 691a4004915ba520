#!/usr/bin/env bash
# How the translation chain scales with the image: for each image, the
# generator's time and peak memory, the product's source size, the time to
# compile its units and its tables in parallel (as the build does:
# UNIT_OPTIONS, one job per unit up to JOBS, as many units as
# cmake/TranslatedProduct.cmake gives the image), their object size, and the
# serial step (a relocatable link of every object).
#
#   bench/translate_scale.sh [BUILD_DIR] [IMAGE... | synthetic]
#
# Without images: every game of ../shared/games, and a synthetic 16 MiB image
# made by repeating the code of one game (SYNTH_FROM, default meteorain.gba)
# eight times at 2 MiB strides, each copy's functions named in its game data.
# JOBS (default 6) compile jobs; everything is written under $BUILD_DIR/scale.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=${1:-$root/build}
shift || true
jobs=${JOBS:-6}
unit_options=${UNIT_OPTIONS:--DNDEBUG -O1 -foptimize-sibling-calls -fPIE -w}
# The work-RAM and BIOS units, as cmake/TranslatedProduct.cmake compiles them.
hot_unit_options=${HOT_UNIT_OPTIONS:--DNDEBUG -O2 -fPIE -w}
tool=$build/tools/translate/harrowfen_translate
out=$build/scale
games=$root/../shared/games
mkdir -p "$out"
[ -x "$tool" ] || { echo "no generator at $tool: build harrowfen_translate first" >&2; exit 1; }
includes="-I$build/include_roots/common -I$build/include_roots/armv4t -I$build/include_roots/runtime"

# The synthetic image: SYNTH_FROM's functions (as the generator finds them
# from its start vector) in eight copies.
synthetic() {
  local from=${SYNTH_FROM:-$games/meteorain.gba} dir=$out/synth-source
  "$tool" --out "$dir" --rom "$from" --namespace synth >/dev/null
  python3 - "$from" "$dir/product_tables.cpp" "$out/synthetic16.gba" "$out/synthetic16.toml" <<'EOF'
import re, sys
rom, tables, image, toml = sys.argv[1:]
code = open(rom, 'rb').read()
stride = 2 << 20
assert len(code) <= stride
text = open(tables).read()
entries = sorted(set((int(pc, 16), int(t)) for pc, t in
                     re.findall(r'\{0x([0-9A-F]{8})u, (\d), 0, 0, &', text.split('g_bios_dispatch')[0])))
with open(image, 'wb') as f:
    for k in range(8):
        f.write(code + b'\0' * (stride - len(code)))
with open(toml, 'w') as f:
    for k in range(8):
        for pc, thumb in entries:
            f.write('[[function]]\naddress = 0x%08X\nthumb = %s\n\n' % (pc + k * stride, 'true' if thumb else 'false'))
print(len(entries), 'functions per copy')
EOF
}

measure() {
  local image=$1 data=${2:-} name dir
  name=$(basename "$image" .gba)
  dir=$out/$name
  rm -rf "$dir"
  # 32 units, or one per 256 KiB of the image where that makes more.
  local units=$(( ($(stat -c %s "$image") + 262143) / 262144 ))
  [ "$units" -lt 32 ] && units=32
  local args=(--out "$dir" --rom "$image" --namespace scale --units "$units")
  [ -n "$data" ] && args+=(--game-data "$data")
  local t0 t1 t2 t3
  t0=$(date +%s.%N)
  /usr/bin/time -f "%M" -o "$out/$name.mem" "$tool" "${args[@]}" >"$out/$name.gen"
  t1=$(date +%s.%N)
  # The tables and the units in parallel, the largest first so that the
  # jobs end together, then one link of all.
  # Their processor time too: on a shared machine it says more than the
  # wall time (divided by JOBS, it is the time of a machine to ourselves).
  ls -S "$dir"/product_tables.cpp "$dir"/unit_*.cpp "$dir"/ram_unit_*.cpp "$dir"/bios_unit.cpp |
    /usr/bin/time -f "%U %S" -o "$out/$name.cpu" xargs -P "$jobs" -I{} \
    sh -c 'case "$1" in */ram_unit_*.cpp | */bios_unit.cpp) o=$3 ;; *) o=$2 ;; esac
           exec g++ -std=c++20 $o $4 -I"$5" -c "$1" -o "$1.o"' sh {} "$unit_options" "$hot_unit_options" "$includes" "$dir"
  t2=$(date +%s.%N)
  ld -r -o "$dir/product.o" "$dir"/*.cpp.o
  t3=$(date +%s.%N)
  local src obj
  src=$(cat "$dir"/*.cpp | wc -c)
  obj=$(cat "$dir"/*.cpp.o | wc -c)
  local cpu
  cpu=$(awk '{print $1 + $2}' "$out/$name.cpu")
  printf "| %s | %.1f | %s | %d | %.1f | %d | %.0f | %.0f | %.1f | %.0f | %.0f | %.1f | %s |\n" "$name" \
    "$(echo "$(stat -c %s "$image") / 1048576" | bc -l)" "$(grep -o '[0-9]* pieces' "$out/$name.gen" | cut -d' ' -f1)" "$units" \
    "$(echo "$t1 - $t0" | bc -l)" "$(( $(cat "$out/$name.mem") / 1024 ))" "$(echo "$src / 1048576" | bc -l)" \
    "$(echo "$obj / 1048576" | bc -l)" "$(echo "$t2 - $t1" | bc -l)" "$cpu" "$(echo "$t3 - $t2" | bc -l)" \
    "$(echo "$t3 - $t0" | bc -l)" "$(cut -d' ' -f1-3 /proc/loadavg)"
  rm -f "$dir"/*.o
}

echo "| image | MiB | pieces | units | generator s | generator MiB peak | source MiB | object MiB | units + tables s (-j$jobs) | their CPU s | link s | total s | load after |"
echo "|---|---|---|---|---|---|---|---|---|---|---|---|---|"
if [ "${1:-}" = synthetic ]; then
  synthetic >/dev/null
  measure "$out/synthetic16.gba" "$out/synthetic16.toml"
elif [ $# -gt 0 ]; then
  for image in "$@"; do measure "$image"; done
else
  for image in "$games"/*.gba; do measure "$image"; done
  synthetic >/dev/null
  measure "$out/synthetic16.gba" "$out/synthetic16.toml"
fi
