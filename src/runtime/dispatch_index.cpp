// Direct indexes of the dispatch tables and the code presence bits.
#include "runtime/dispatch_index.hpp"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <iterator>
#include <memory>
#include <set>

namespace tolvane {

namespace {

// One bit per granule makes 131072 words, 1 MiB for each region that has bits.
constexpr size_t kRegionWords = (size_t(1) << 23) / 64;  // 16 MiB of 2-byte granules

// The words come from calloc, so they must go back through free, not delete.
struct FreeWords {
    void operator()(uint64_t* p) const { std::free(p); }
};
// Owns the words that g_runtime_code_presence points into; the two arrays must change together, or
// readers follow a freed pointer.
std::unique_ptr<uint64_t, FreeWords> g_region_bits[256];
uint32_t g_regions_with_bits = 0;  // of g_region_bits
// Outlives a rebuild, which sets these bits again. Holds no pc twice, with bit 0 clear.
std::vector<uint32_t> g_marked_pcs;
// What else set bits at the last rebuild: the tables' records and the
// regions a fragment fills.
struct MarkedTable {
    const RuntimeDispatchEntry* records = nullptr;
    size_t count = 0;
    // Needs the records sorted by pc. The thumb state is ignored, since a record in either state
    // needs the bit.
    bool holds(uint32_t pc) const {
        const RuntimeDispatchEntry* end = records + count;
        const RuntimeDispatchEntry* e = std::lower_bound(
            records, end, pc, [](const RuntimeDispatchEntry& entry, uint32_t p) { return entry.pc < p; });
        return e != end && e->pc == pc;
    }
};
MarkedTable g_marked_tables[2];
// In a filled region a set bit no longer tells which pc asked for it, so unmark_native_code
// refuses there.
bool g_filled_regions[256] = {};
// Built at first use: the tables register from static constructors.
std::set<std::pair<uint32_t, uint32_t>>& marked_spans() {
    // Ordered by start, which unmark_native_code uses to end its search early.
    static auto* spans = new std::set<std::pair<uint32_t, uint32_t>>();
    return *spans;
}

// The stretches code_clear_around found last, while no bit has changed:
// one holding pc answers for it (it has no bit either).
struct ClearStretch {
    // The default is empty and holds no pc. The end takes 64 bits because region 0xFF ends at
    // 0x100000000.
    uint32_t from = 0;
    uint64_t end = 0;
};
constexpr unsigned kStretchesKept = 4;
ClearStretch g_stretches[kStretchesKept];
unsigned g_next_stretch = 0;
uint64_t g_presence_epoch = 0;

// Every change of the bits comes here.
void forget_stretches() {
    for (ClearStretch& c : g_stretches) c = {};
    ++g_presence_epoch;
}

uint64_t* region_bits(uint32_t region) {
    std::unique_ptr<uint64_t, FreeWords>& bits = g_region_bits[region];
    if (!bits) {
        // calloc: pages stay unbacked until a bit lands in them.
        bits.reset(static_cast<uint64_t*>(std::calloc(kRegionWords, sizeof(uint64_t))));
        if (!bits) std::abort();
        g_runtime_code_presence[region] = bits.get();
        ++g_regions_with_bits;
    }
    return bits.get();
}

// Callers forget the kept stretches once for all the bits they set.
void set_bit(uint32_t pc) {
    // For example pc 0x08000102 is granule 129 of region 8: word 2, bit 1.
    uint64_t* words = region_bits(pc >> 24);
    const uint32_t granule = (pc & 0xFFFFFFu) >> 1;
    words[granule >> 6] |= uint64_t(1) << (granule & 63u);
}

void fill_region(uint32_t region) {
    forget_stretches();
    g_filled_regions[region] = true;
    std::memset(region_bits(region), 0xFF, kRegionWords * sizeof(uint64_t));
}

void mark_table(const RuntimeDispatchEntry* table, size_t count) {
    for (size_t i = 0; table && i < count; ++i) set_bit(table[i].pc);
}

} // namespace

const uint64_t* g_runtime_code_presence[256] = {};

// On an early return table_ stays null, so serves() refuses the table. Records at 0x08000100 and
// 0x08000104 give base 0x08000100 and first = {1, 0, 2}.
void DispatchIndex::build(const RuntimeDispatchEntry* table, size_t count) {
    table_ = nullptr;
    count_ = 0;
    for (Segment& s : segments_) s = Segment{};
    if (!table || count == 0) return;
    uint32_t low[16], high[16];
    std::fill(low, low + 16, UINT32_MAX);
    std::fill(high, high + 16, 0u);
    for (size_t i = 0; i < count; ++i) {
        const uint32_t pc = table[i].pc;
        if ((pc >> 28) != 0) return;
        const uint32_t r = pc >> 24;
        low[r] = std::min(low[r], pc);
        high[r] = std::max(high[r], pc);
    }
    for (uint32_t r = 0; r < 16; ++r) {
        // No record can have this pc, as those above 0x0FFFFFFF have already ended the build.
        if (low[r] == UINT32_MAX) continue;
        segments_[r].base = low[r] & ~1u;
        segments_[r].first.assign(((high[r] - segments_[r].base) >> 1) + 1, 0u);
    }
    // Records of one pc are adjacent: the first of each run is indexed.
    for (size_t i = count; i-- > 0;) {
        Segment& s = segments_[table[i].pc >> 24];
        // Going from the last record to the first, the earliest of a run writes last and stays.
        // The + 1 keeps 0 free for "none".
        s.first[(table[i].pc - s.base) >> 1] = uint32_t(i + 1);
    }
    table_ = table;
    count_ = count;
}

void runtime_rebuild_code_presence(const RuntimeDispatchEntry* generated, size_t generated_count,
                                   const RuntimeDispatchEntry* bios, size_t bios_count,
                                   const RuntimeNativeRamFragment* fragments, size_t fragment_count) {
    forget_stretches();
    for (uint32_t r = 0; r < 256; ++r) {
        g_runtime_code_presence[r] = nullptr;
        g_region_bits[r].reset();
    }
    g_regions_with_bits = 0;
    std::fill(std::begin(g_filled_regions), std::end(g_filled_regions), false);
    // A null table is kept with count 0, so holds() finds nothing in it whatever count was passed.
    g_marked_tables[0] = {generated, generated ? generated_count : 0};
    g_marked_tables[1] = {bios, bios ? bios_count : 0};
    mark_table(generated, generated_count);
    mark_table(bios, bios_count);
    // A fragment matches wherever its bytes lie: every granule of the regions
    // it can be placed in may hold one.
    bool ram = false, cartridge = false;
    for (size_t i = 0; fragments && i < fragment_count; ++i) {
        ram = ram || fragments[i].ram_fn;
        cartridge = cartridge || fragments[i].rom_fn;
    }
    if (ram)
        for (uint32_t r : {0x02u, 0x03u}) fill_region(r);
    if (cartridge)
        for (uint32_t r = 0x08; r <= 0x0D; ++r) fill_region(r);
    // The marks come from outside the tables, so they are set again after the old words are
    // dropped.
    for (uint32_t pc : g_marked_pcs) set_bit(pc);
    for (const auto& [pc, end] : marked_spans())
        for (uint32_t at = pc; at < end; at += 2) set_bit(at);
}

// With pc 0x08000100, limit 0x100 and the next bit at 0x08000140, the scan goes from granule 0x80
// to 0xA0 and returns 0x40.
uint32_t code_absent_from(uint32_t pc, uint32_t limit) {
    const uint64_t* words = g_runtime_code_presence[pc >> 24];
    const uint32_t to_region_end = 0x1000000u - (pc & 0xFFFFFFu);
    if (limit > to_region_end) limit = to_region_end;
    if (!words) return limit;
    const uint32_t first = (pc & 0xFFFFFFu) >> 1, granules = (limit + 1) >> 1;
    uint32_t at = first;
    // The granules of pc's word from pc on, then whole words.
    uint64_t bits = words[at >> 6] >> (at & 63u);
    uint32_t in_word = 64 - (at & 63u);
    while (at - first < granules) {
        if (bits) {
            at += uint32_t(__builtin_ctzll(bits));
            break;
        }
        at += in_word;
        // Must come before the read: at the region's end the next word lies past the array.
        if (at - first >= granules) break;
        bits = words[at >> 6];
        in_word = 64;
    }
    const uint32_t bytes = (at - first) * 2;
    // A bit found in the last word may lie beyond the limit, so the count is cut to it.
    return bytes < limit ? bytes : limit;
}

void code_clear_around(uint32_t pc, uint32_t limit, uint32_t& from, uint64_t& end) {
    for (const ClearStretch& c : g_stretches) {
        // A kept stretch is returned with the bounds of the call that found it, which may have had
        // another limit.
        if (pc >= c.from && pc < c.end) {
            from = c.from;
            end = c.end;
            return;
        }
    }
    const uint32_t region = pc & 0xFF000000u, offset = pc & 0xFFFFFEu;
    const uint32_t g = offset >> 1;
    // Cutting the limit to the offset keeps the subtraction from wrapping below the region's
    // start.
    const uint32_t low = g - (std::min(limit, offset) >> 1);
    const uint32_t high = g + ((std::min(limit, 0x1000000u - offset) + 1) >> 1);
    const uint64_t* words = g_runtime_code_presence[pc >> 24];
    uint32_t lo = low, hi = high;
    if (words) {
        // With pc's own bit set the count is 0 and hi stays at g; the stretch kept is then the
        // clear part below pc.
        hi = g + (code_absent_from(pc, limit) + 1) / 2;
        // Down: pc's word below pc's granule, then whole words.
        uint64_t bits = (g & 63u) ? words[g >> 6] & ((uint64_t(1) << (g & 63u)) - 1) : 0;
        if (bits) {
            // The granule just above the highest set bit: for g = 130 with granule 128 set, clz is
            // 63 and lo = 128 + 64 - 63 = 129.
            lo = (g & ~63u) + 64 - uint32_t(__builtin_clzll(bits));
        } else {
            // at is a multiple of 64 and low is at least 0, so the loop stops at 0 before the
            // index can wrap.
            for (uint32_t at = g & ~63u; at > low; at -= 64) {
                if ((bits = words[(at >> 6) - 1]) != 0) {
                    lo = at - uint32_t(__builtin_clzll(bits));
                    break;
                }
            }
        }
        hi = std::min(hi, high);
        // Whole words are scanned, so a bit below the limit may have been found; the bound is
        // drawn back to low.
        lo = std::max(lo, low);
    }
    from = region + lo * 2;
    end = uint64_t(region) + uint64_t(hi) * 2;
    // The four slots are overwritten in turn, oldest first.
    g_stretches[g_next_stretch++ % kStretchesKept] = {from, end};
}

uint64_t code_presence_epoch() { return g_presence_epoch; }

// The count grows when a region gets its words and falls at a rebuild; unmarking a pc leaves it as
// it is.
bool code_presence_none() { return g_regions_with_bits == 0; }

void mark_native_code(uint32_t pc) {
    // Kept once however often it is marked, so a single unmark takes it back.
    if (std::find(g_marked_pcs.begin(), g_marked_pcs.end(), pc) == g_marked_pcs.end()) g_marked_pcs.push_back(pc);
    forget_stretches();
    set_bit(pc);
}

bool unmark_native_code(uint32_t pc) {
    if (g_filled_regions[pc >> 24] || !g_region_bits[pc >> 24]) return false;
    const auto marked = std::find(g_marked_pcs.begin(), g_marked_pcs.end(), pc);
    if (marked == g_marked_pcs.end()) return false;
    // A bit has no count of its setters, so each other source is asked before it is cleared.
    for (const MarkedTable& table : g_marked_tables)
        if (table.holds(pc)) return false;
    for (const auto& [from, end] : marked_spans()) {
        if (from > pc) break;
        if (pc < end) return false;
    }
    // Without this the next rebuild would set the bit again.
    g_marked_pcs.erase(marked);
    forget_stretches();
    uint64_t* words = g_region_bits[pc >> 24].get();
    const uint32_t granule = (pc & 0xFFFFFFu) >> 1;
    words[granule >> 6] &= ~(uint64_t(1) << (granule & 63u));
    return true;
}

void mark_native_span(uint32_t pc, uint32_t end) {
    // A known span still has its bits, since unmarking spares them and a rebuild restores them;
    // returning here keeps the epoch and the stretches.
    if (!marked_spans().insert({pc, end}).second) return;
    forget_stretches();
    for (uint32_t at = pc; at < end; at += 2) set_bit(at);
}

} // namespace tolvane

void runtime_mark_native_code(uint32_t pc) { tolvane::mark_native_code(pc & ~1u); }
bool runtime_unmark_native_code(uint32_t pc) { return tolvane::unmark_native_code(pc & ~1u); }
// end keeps its bit 0: an odd end still takes in the granule it falls in.
void runtime_mark_native_span(uint32_t pc, uint32_t end) { tolvane::mark_native_span(pc & ~1u, end); }
