#!/usr/bin/env bash
# The translated products of the games (configure with
# -DHARROWFEN_GAME_PRODUCTS=all and build the game_*_program targets): per
# game, the pieces, the share of guest instructions run translated over
# FRAMES frames (default 3000), the distinct miss pcs, the heals made and
# failed (synchronous heals, RAM code included) with each failure's reason,
# and frames per second of the product (heals off), of the forced
# interpreter and of the peer (when /tmp/peer-run is there).
#
#   bench/game_products.sh [BUILD_DIR]
set -uo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=$(cd "${1:-$root/build}" && pwd)
frames=${FRAMES:-3000}
games=$root/../shared/games
bios=$build/guest/bios.bin
work=$build/game-products-bench
mkdir -p "$work"

run() {  # program rom [env...] -> output file
  local program=$1 rom=$2 log=$3
  shift 3
  (cd "$work" && env SARVIK_RTC_EPOCH=1700000000 "$@" "$program" --no-window --uncapped --frames "$frames" \
     --bios "$bios" --bios-hle --rom "$rom" --rom-sha1 "$(sha1sum "$rom" | cut -d' ' -f1)" \
     --save "$work/game.sav" >"$log" 2>&1)
}
field() { grep -o "$1=[0-9.]*" "$2" | head -1 | cut -d= -f2; }

echo "| game | pieces | translated share | miss pcs | healed | failed heals | fps product | fps interpreter | fps peer |"
echo "|---|---|---|---|---|---|---|---|---|"
for program in "$build"/products/game_*_program; do
  stem=$(basename "$program" _program)
  stem=${stem#game_}
  rom=$games/${stem//_/-}.gba
  [ -f "$rom" ] || rom=$games/$stem.gba
  [ -f "$rom" ] || continue
  pieces=$(grep -c "^void hf_\|^void cartridge_startup_piece" "$build/products/game_$stem/translated_product.hpp")
  run "$program" "$rom" "$work/$stem.interp" TOLVANE_FORCE_INTERP=1 TOLVANE_SELFHEAL_RECOMPILE=0
  run "$program" "$rom" "$work/$stem.product" TOLVANE_SELFHEAL_RECOMPILE=0
  rm -rf "$work/sarvik_cache"
  run "$program" "$rom" "$work/$stem.heal" TOLVANE_SELFHEAL_VERBOSE=1 TOLVANE_SYNC_OVERLAY_HEAL=1 TOLVANE_RAM_OVERLAY_HEAL=1
  total=$(field interpreted_insns "$work/$stem.interp")
  bridged=$(field interpreted_insns "$work/$stem.product")
  share=$(echo "scale=4; 100 * (1 - $bridged / $total)" | bc -l)
  misses=$(field dispatch_misses "$work/$stem.product")
  healed=$(field healed_native "$work/$stem.heal")
  failed=$(field failed "$work/$stem.heal")
  peer=-
  if [ -x /tmp/peer-run ]; then
    peer=$(/tmp/peer-run "$rom" "$frames" "$work/$stem.ppm" 2>&1 | grep -o "fps=[0-9.]*" | cut -d= -f2)
  fi
  printf "| %s | %s | %.2f %% | %s | %s | %s | %s | %s | %s |\n" "$stem" "$pieces" "$share" "$misses" "$healed" \
    "$failed" "$(field guest_fps "$work/$stem.product")" "$(field guest_fps "$work/$stem.interp")" "$peer"
  grep "FAILED" "$work/$stem.heal" | sed 's/^/    /' | head -20
done
