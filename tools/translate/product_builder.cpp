// From an image and its game data to pieces and fragments: the finder's
// functions cut into pieces by the product's rules, then emitted in the
// translation scheme.
#include <algorithm>
#include <cctype>
#include <cstdio>
#include <map>
#include <set>
#include <stdexcept>
#include <tuple>

#include "armv4t/arm_codegen/function_emitter.hpp"
#include "common/sha1.hpp"
#include "finder/function_finder.hpp"
#include "translate/product.hpp"
#include "translate/product_check.hpp"

namespace translate {
namespace {

using armv4t::DecodedInstruction;
using armv4t::FoundFunction;

std::string hex8(uint32_t v) {
    char text[16];
    std::snprintf(text, sizeof text, "%08X", v);
    return text;
}

// The bytes of an image whose byte 0 lies at guest address `base`.
struct Image {
    const std::vector<uint8_t>* bytes;
    uint32_t base;

    bool readable(uint32_t address, uint32_t size) const {
        return address >= base && uint64_t(address - base) + size <= bytes->size();
    }
    uint32_t read(uint32_t address, uint32_t size) const {
        uint32_t v = 0;
        for (uint32_t i = 0; i < size; ++i) v |= uint32_t((*bytes)[address - base + i]) << (8 * i);
        return v;
    }
    // Padding, not code: a sweep that runs on past a function's end into
    // zero fill would otherwise translate it (lsls r0, r0, #0 or andeq).
    bool zero_run(uint32_t address) const {
        constexpr uint32_t kZeroRun = 32;
        if (!readable(address, kZeroRun)) return false;
        for (uint32_t i = 0; i < kZeroRun; ++i)
            if ((*bytes)[address - base + i] != 0) return false;
        return true;
    }
    DecodedInstruction decode(uint32_t address, uint32_t pc, bool thumb) const {
        return thumb ? armv4t::decode_thumb(uint16_t(read(address, 2)), pc) : armv4t::decode_arm(read(address, 4), pc);
    }
};

struct Found {
    FoundFunction function;
    bool fixed_ram = false;
};

// A function that runs at guest `entry` but whose bytes lie at `load`.
struct Candidate {
    uint32_t entry;
    uint32_t load;
    uint32_t end;
    bool thumb;
    bool fixed_ram;
    std::string name;
};

struct FinderInput {
    const Image* image;
    std::vector<armv4t::FinderSeed> seeds;
    const GameData* game;
    bool bios;
};

bool is_identifier(const std::string& s) {
    if (s.empty() || s.size() > 64 || std::isdigit(static_cast<unsigned char>(s[0]))) return false;
    for (char c : s)
        if (!std::isalnum(static_cast<unsigned char>(c)) && c != '_') return false;
    return true;
}

// The finder's functions; runs again with the starts of chunks (Thumb table
// cases) as entries of their own until none is left over.
std::vector<FoundFunction> find_functions(const FinderInput& in) {
    std::vector<armv4t::FinderSeed> seeds = in.seeds;
    for (int pass = 0;; ++pass) {
        armv4t::FunctionFinder finder(in.image->bytes->data(), in.image->bytes->size(), in.image->base);
        for (const RamCopy& c : in.game->ram_copies)
            if (c.kind == RamCopyKind::fixed)
                finder.add_remap(c.address, kCartridgeBase + c.image_offset, c.size, "ram_copy_" + hex8(c.address));
        for (const ThumbTable& t : in.game->thumb_tables)
            finder.add_thumb_relative_table(t.base, t.entry_size, t.count, t.anchor);
        for (const Exclusion& e : in.game->exclusions) finder.exclude_entry(e.address, e.reason);
        if (in.bios)
            for (uint32_t vector : {0x04u, 0x0Cu, 0x10u, 0x14u}) finder.exclude_entry(vector, "unused vector");
        for (const armv4t::FinderSeed& s : seeds) finder.add_seed(s);
        finder.run(UINT64_MAX);
        std::set<uint64_t> entries;
        for (const FoundFunction& f : finder.results()) entries.insert(armv4t::finder_key(f.entry, f.mode));
        bool added = false;
        for (const FoundFunction& f : finder.results())
            for (const auto& chunk : f.chunks)
                if (!entries.count(armv4t::finder_key(chunk.first, f.mode)) && pass < 8) {
                    armv4t::FinderSeed s;
                    s.address = chunk.first;
                    s.thumb = f.mode;
                    seeds.push_back(s);
                    entries.insert(armv4t::finder_key(chunk.first, f.mode));
                    added = true;
                }
        if (!added) return finder.results();
    }
}

const RamCopy* fixed_copy_at(const GameData& game, uint32_t address) {
    for (const RamCopy& c : game.ram_copies)
        if (c.kind == RamCopyKind::fixed && address >= c.address && address - c.address < c.size) return &c;
    return nullptr;
}

// The targets of the direct calls (BL, and Thumb BL pairs) in the candidates.
std::set<uint64_t> call_targets(const std::vector<Candidate>& cands, const Image& image) {
    std::set<uint64_t> out;
    for (const Candidate& c : cands) {
        const uint32_t size = c.thumb ? 2 : 4;
        for (uint32_t pc = c.entry; pc < c.end; pc += size) {
            const DecodedInstruction insn = image.decode(c.load + (pc - c.entry), pc, c.thumb);
            const armv4t::InstructionKind kind = armv4t::kind_of(insn);
            if (kind == armv4t::InstructionKind::BL) {
                out.insert(armv4t::finder_key(insn.target & ~1u, c.thumb));
            } else if (kind == armv4t::InstructionKind::BL_HI && pc + 2 < c.end) {
                const DecodedInstruction low = image.decode(c.load + (pc + 2 - c.entry), pc + 2, true);
                if (armv4t::kind_of(low) == armv4t::InstructionKind::BL_LO)
                    out.insert(armv4t::finder_key((insn.target + low.imm) & ~1u, true));
            }
        }
    }
    return out;
}

// True when a branch of `c` goes back into [start, before).
bool branches_back_into(const Candidate& c, uint32_t start, uint32_t before, const Image& image) {
    const uint32_t size = c.thumb ? 2 : 4;
    for (uint32_t pc = c.entry; pc < c.end; pc += size) {
        const DecodedInstruction insn = image.decode(c.load + (pc - c.entry), pc, c.thumb);
        if (armv4t::kind_of(insn) == armv4t::InstructionKind::B && insn.target >= start && insn.target < before)
            return true;
    }
    return false;
}

// The finder makes a function of every branch target and return address.
// A piece runs on over the ones that continue it without a gap, in its state
// and placement, up to the piece limit, so that its branches and the code
// after its calls stay inside one host function; past that limit it runs on
// (up to the loop limit) while a branch in what follows goes back into it, so
// that a loop is not cut where the limit falls and its back edge does not
// leave through dispatch. The entries in `kept` (the seeds, the hooked
// entries, the targets of direct calls) begin pieces.
std::vector<Candidate> join_contiguous(const std::vector<Candidate>& cands, const std::set<uint64_t>& kept,
                                       const Image& image) {
    const auto continues = [&](const Candidate& last, const Candidate& c) {
        return last.thumb == c.thumb && last.fixed_ram == c.fixed_ram && last.end == c.entry &&
               last.load - last.entry == c.load - c.entry && !kept.count(armv4t::finder_key(c.entry, c.thumb));
    };
    // A loop through `cands[i]` back into `last`: a branch of it, or of the
    // candidates that continue it within the loop limit, into [last.entry, its entry).
    const auto closes_loop = [&](const Candidate& last, size_t i) {
        const uint64_t limit = uint64_t(kMaxLoopJoinedInstructions) * (last.thumb ? 2 : 4);
        const Candidate* previous = &last;
        for (size_t j = i; j < cands.size() && continues(*previous, cands[j]) &&
                           uint64_t(cands[j].end - last.entry) <= limit;
             previous = &cands[j++]) {
            if (branches_back_into(cands[j], last.entry, cands[i].entry, image)) return true;
        }
        return false;
    };
    std::vector<Candidate> out;
    for (size_t i = 0; i < cands.size(); ++i) {
        const Candidate& c = cands[i];
        if (!out.empty()) {
            Candidate& last = out.back();
            const uint32_t size = c.thumb ? 2 : 4;
            if (continues(last, c) &&
                (uint64_t(c.end - last.entry) <= uint64_t(kMaxJoinedInstructions) * size || closes_loop(last, i))) {
                last.end = c.end;
                continue;
            }
        }
        out.push_back(c);
    }
    return out;
}

// Functions of the finder that become pieces, each cut at its first
// instruction that cannot be translated (undefined, outside the image), at
// what is data (32 zero bytes, a second BL half alone), and after 4,096
// instructions; then joined where they continue each other (join_contiguous;
// `seeds` are entries of their own).
std::vector<Candidate> candidates(const std::vector<FoundFunction>& found, const Image& image, const GameData& game,
                                  bool bios, const std::vector<armv4t::FinderSeed>& seeds) {
    std::vector<Candidate> out;
    for (const FoundFunction& f : found) {
        const bool thumb = f.mode == 1;
        const uint32_t size = thumb ? 2 : 4;
        Candidate c{f.entry, f.load_address ? f.load_address : f.entry, f.end, thumb, false, f.name};
        const uint32_t region = f.entry >> 24;
        if (bios) {
            if (f.entry > 0x3FFF) continue;
        } else if (region == 0x03) {
            const RamCopy* copy = fixed_copy_at(game, f.entry);
            if (!copy) continue;
            c.fixed_ram = true;
            c.end = std::min<uint64_t>(c.end, uint64_t(copy->address) + copy->size);
        } else if (region != 0x08) {
            continue;
        }
        c.end = uint32_t(std::min<uint64_t>(c.end, uint64_t(c.entry) + uint64_t(kMaxPieceInstructions) * size));
        uint32_t pc = c.entry;
        bool after_bl_hi = false;
        for (; pc < c.end; pc += size) {
            const uint32_t at = c.load + (pc - c.entry);
            if (!image.readable(at, size) || image.zero_run(at)) break;
            const DecodedInstruction insn = image.decode(at, pc, thumb);
            // A second BL half without its first is data that the sweep ran into.
            const armv4t::InstructionKind kind = armv4t::kind_of(insn);
            if (insn.is_undefined || (kind == armv4t::InstructionKind::BL_LO && !after_bl_hi)) break;
            after_bl_hi = kind == armv4t::InstructionKind::BL_HI;
        }
        c.end = pc;
        if (c.end > c.entry) out.push_back(c);
    }
    std::sort(out.begin(), out.end(), [](const Candidate& a, const Candidate& b) {
        return std::make_tuple(a.entry, a.thumb) < std::make_tuple(b.entry, b.thumb);
    });
    // Where both states begin a piece at one address, the declared state (or
    // ARM) keeps it; then no piece may hold an instruction at or beyond an
    // entry of the other state.
    std::set<std::pair<uint32_t, bool>> declared;
    for (const GameFunction& g : game.functions) declared.insert({g.address, g.thumb});
    std::vector<Candidate> kept;
    for (const Candidate& c : out) {
        if (!kept.empty() && kept.back().entry == c.entry) {
            if (declared.count({c.entry, c.thumb}) && !declared.count({c.entry, kept.back().thumb})) kept.back() = c;
            continue;
        }
        kept.push_back(c);
    }
    std::set<uint64_t> entries = call_targets(kept, image);
    for (const armv4t::FinderSeed& s : seeds) entries.insert(armv4t::finder_key(s.address, s.thumb));
    for (const HookedEntry& h : game.hooked) entries.insert(armv4t::finder_key(h.address, h.thumb));
    kept = join_contiguous(kept, entries, image);
    if (!bios) {
        for (Candidate& c : kept) {
            for (const Candidate& other : kept) {
                if (other.thumb == c.thumb || other.entry <= c.entry || other.entry >= c.end) continue;
                const uint32_t size = c.thumb ? 2 : 4;
                c.end = std::max(c.entry + size, other.entry & ~(size - 1));
            }
        }
    }
    return kept;
}

std::string guest_name_of(const Candidate& c, std::set<std::string>& used) {
    std::string name = kNamePrefix + c.name;
    const std::string plain = std::string(kNamePrefix) + (c.thumb ? "tfunc_" : "afunc_") + hex8(c.entry);
    if (c.name.empty() || !is_identifier(name) || name.size() < 6) name = plain;
    if (used.count(name)) name = name.size() + 9 <= 64 ? name + "_" + hex8(c.entry) : plain;
    if (used.count(name)) name = plain + (c.thumb ? "_t" : "_a");
    used.insert(name);
    return name;
}

FoundFunction as_found(const Candidate& c) {
    FoundFunction f;
    f.entry = c.entry;
    f.load_address = c.load == c.entry ? 0 : c.load;
    f.mode = c.thumb ? 1 : 0;
    f.end = c.end;
    f.walked_end = c.end;
    for (uint32_t pc = c.entry + (c.thumb ? 2 : 4); pc < c.end; pc += c.thumb ? 2 : 4) f.resume_points.push_back(pc);
    return f;
}

struct EmitSets {
    armv4t::EmitPcSet overrides;
    armv4t::EmitKeySet hooked;
};

EmitSets emit_sets(const GameData& game) {
    EmitSets sets;
    for (uint32_t pc : game.override_pcs) sets.overrides.insert(pc);
    for (const HookedEntry& h : game.hooked) sets.hooked.insert(armv4t::finder_key(h.address, h.thumb));
    return sets;
}

// Emits every candidate. Candidates end before the first instruction that
// cannot be translated, so the emitter takes each one whole.
std::vector<Piece> emit_pieces(const std::vector<Candidate>& cands, const Image& image, const GameData& game,
                               bool bios, uint32_t startup_entry) {
    const EmitSets sets = emit_sets(game);
    // Fixed IWRAM pieces step aside for the fragments of relocatable copies,
    // so the dispatcher decides who serves an IWRAM address. Without such
    // copies it always serves an IWRAM entry with its piece (whose guards
    // send changed bytes to the miss path): then the pieces reach each other
    // and the cartridge pieces reach them directly, as cartridge pieces do.
    const bool ram_direct = std::none_of(game.ram_copies.begin(), game.ram_copies.end(),
                                         [](const RamCopy& r) { return r.kind == RamCopyKind::relocatable; });
    std::vector<Piece> pieces;
    std::set<std::string> used;
    armv4t::EmitNames names;
    for (const Candidate& c : cands) {
        Piece p;
        p.entry = c.entry;
        p.end = c.end;
        p.thumb = c.thumb;
        if (bios) {
            p.host_name = std::string("hb_") + (c.thumb ? "tfunc_" : "afunc_") + hex8(c.entry);
        } else {
            p.guest_name = guest_name_of(c, used);
            p.host_name = !c.thumb && c.entry == startup_entry && !c.fixed_ram ? kStartupPiece : p.guest_name;
        }
        if (!c.fixed_ram || ram_direct) names[armv4t::finder_key(c.entry, c.thumb)] = p.host_name;
        pieces.push_back(p);
    }
    for (size_t i = 0; i < cands.size(); ++i) {
        const Candidate& c = cands[i];
        const FoundFunction f = as_found(c);
        try {
            pieces[i].body = armv4t::emit_function(f, image.bytes->data(), image.bytes->size(), image.base,
                                                   c.fixed_ram && !ram_direct ? nullptr : &names, &sets.overrides, &sets.hooked,
                                                   false, false);
        } catch (const std::exception& e) {
            throw InputError("the piece at " + hex8(c.entry) + (c.thumb ? " (Thumb)" : " (ARM)") +
                             " cannot be emitted: " + e.what());
        }
        pieces[i].resume_cases = f.resume_points;
    }
    return pieces;
}

// Without game data: the IWRAM code that the start-up code copies, read from
// its literal pool near the image's start, where each copied section is
// three words (its image address, its IWRAM start, its IWRAM end or size).
// A wrong guess costs size, not behaviour: a RAM piece checks the bytes of
// each instruction before running it.
std::vector<RamCopy> startup_ram_copies(const Image& rom) {
    constexpr uint32_t kPoolBytes = 0x800, kIwram = 0x03000000, kIwramEnd = 0x03008000;
    std::vector<RamCopy> out;
    for (uint32_t at = kCartridgeBase; rom.readable(at, 12) && at - kCartridgeBase + 12 <= kPoolBytes; at += 4) {
        const uint32_t source = rom.read(at, 4), start = rom.read(at + 4, 4), third = rom.read(at + 8, 4);
        if (source % 4 || start % 4 || start < kIwram || start >= kIwramEnd) continue;
        const uint32_t size = third > start && third <= kIwramEnd ? third - start : third;
        if (size == 0 || size % 4 || uint64_t(start) + size > kIwramEnd || !rom.readable(source, size)) continue;
        bool overlaps = false;
        for (const RamCopy& c : out) overlaps = overlaps || (start < c.address + c.size && c.address < start + size);
        if (!overlaps) out.push_back({start, source - kCartridgeBase, size, false, RamCopyKind::fixed});
    }
    return out;
}

std::vector<armv4t::FinderSeed> seeds_of(const GameData& game, uint32_t first) {
    std::vector<armv4t::FinderSeed> seeds;
    armv4t::FinderSeed start;
    start.address = first;
    seeds.push_back(start);
    for (const GameFunction& g : game.functions) {
        armv4t::FinderSeed s;
        s.address = g.address;
        s.thumb = g.thumb ? 1 : 0;
        s.name = g.name;
        seeds.push_back(s);
    }
    return seeds;
}

// The 64-byte runs of the relocatable RAM copies, each once.
std::vector<Fragment> fragments_of(const Image& rom, const GameData& game) {
    const EmitSets sets = emit_sets(game);
    std::vector<Fragment> out;
    std::set<std::pair<std::vector<uint8_t>, bool>> seen;
    for (const RamCopy& copy : game.ram_copies) {
        if (copy.kind != RamCopyKind::relocatable) continue;
        for (uint32_t offset = 0; offset < copy.size; offset += kMaxFragmentBytes) {
            const uint32_t length = std::min(kMaxFragmentBytes, copy.size - offset);
            const uint32_t load = kCartridgeBase + copy.image_offset + offset;
            if (!rom.readable(load, length)) continue;
            Fragment f;
            f.thumb = copy.thumb;
            f.code.assign(rom.bytes->begin() + (load - kCartridgeBase), rom.bytes->begin() + (load - kCartridgeBase + length));
            if (!seen.insert({f.code, f.thumb}).second) continue;
            bool live = false;
            std::vector<uint8_t> mask(length, 0xFF);
            for (uint32_t o = 0; !f.thumb && o < length; o += 4) {
                if (!armv4t::live_immediate_shape(armv4t::decode_arm(rom.read(load + o, 4), kRamOrigin + o))) continue;
                mask[o] = 0x00;
                mask[o + 1] = 0xF0;
                live = true;
            }
            if (live) f.mask = mask;
            f.host_name = std::string(kNamePrefix) + "fragment_" + std::to_string(out.size());
            Candidate c{kRamOrigin, load, kRamOrigin + length, copy.thumb, false, ""};
            f.body = armv4t::emit_function(as_found(c), rom.bytes->data(), rom.bytes->size(), rom.base, nullptr,
                                           &sets.overrides, &sets.hooked, true, false);
            out.push_back(std::move(f));
        }
    }
    return out;
}

std::vector<CheckRecord> check_records(const std::vector<Piece>& pieces) {
    std::vector<CheckRecord> out;
    for (const ProductRecord& r : dispatch_records(pieces)) out.push_back({r.pc, r.thumb, r.mid_entry, 0, r.piece + 1u});
    return out;
}

std::map<uintptr_t, std::vector<uint32_t>> resume_map(const std::vector<Piece>& pieces) {
    std::map<uintptr_t, std::vector<uint32_t>> out;
    for (size_t i = 0; i < pieces.size(); ++i) out[i + 1] = pieces[i].resume_cases;
    return out;
}

}  // namespace

std::vector<ProductRecord> dispatch_records(const std::vector<Piece>& pieces) {
    std::vector<ProductRecord> records;
    for (uint32_t i = 0; i < pieces.size(); ++i) {
        const Piece& p = pieces[i];
        for (uint32_t pc = p.entry; pc < p.end; pc += p.instruction_size())
            records.push_back({pc, uint8_t(p.thumb), uint8_t(pc != p.entry), i});
    }
    std::sort(records.begin(), records.end(), [&](const ProductRecord& a, const ProductRecord& b) {
        return std::make_tuple(a.pc, a.thumb, a.mid_entry, pieces[a.piece].entry) <
               std::make_tuple(b.pc, b.thumb, b.mid_entry, pieces[b.piece].entry);
    });
    return records;
}

std::vector<FragmentIndexEntry> fragment_index(const std::vector<Fragment>& fragments) {
    std::vector<FragmentIndexEntry> index;
    for (uint32_t k = 0; k < fragments.size(); ++k) {
        const Fragment& f = fragments[k];
        const uint32_t size = f.thumb ? 2 : 4;
        for (uint32_t o = 0; o + size <= f.code.size(); o += size) {
            uint32_t word = 0;
            for (uint32_t i = 0; i < size; ++i) word |= uint32_t(f.code[o + i]) << (8 * i);
            if (!f.mask.empty() && f.mask[o] == 0x00) word &= 0xFFFFF000u;
            index.push_back({(uint64_t(word) << 1) | (f.thumb ? 1u : 0u), k, int32_t(o)});
        }
    }
    std::sort(index.begin(), index.end(), [&](const FragmentIndexEntry& a, const FragmentIndexEntry& b) {
        return std::make_tuple(a.key, -int64_t(fragments[a.fragment].code.size()), a.fragment, a.offset) <
               std::make_tuple(b.key, -int64_t(fragments[b.fragment].code.size()), b.fragment, b.offset);
    });
    return index;
}

Product build_product(const BuildInput& input) {
    Product product;
    if (!input.rom.empty()) {
        product.rom_sha1 = tolvane::sha1_hex(tolvane::sha1_digest(input.rom.data(), input.rom.size()));
        const Image rom{&input.rom, kCartridgeBase};
        uint32_t startup = 0;
        if (rom.readable(kCartridgeBase, 4)) {
            const DecodedInstruction first = rom.decode(kCartridgeBase, kCartridgeBase, false);
            if (armv4t::kind_of(first) == armv4t::InstructionKind::B && first.cond == armv4t::COND_AL)
                startup = first.target;
        }
        GameData game = input.game;
        if (game.functions.empty() && game.ram_copies.empty()) game.ram_copies = startup_ram_copies(rom);
        const FinderInput finder{&rom, seeds_of(game, kCartridgeBase), &game, false};
        const std::vector<FoundFunction> found = find_functions(finder);
        product.functions_found = found.size();
        std::vector<armv4t::FinderSeed> entries = finder.seeds;
        entries.push_back({});
        entries.back().address = startup;
        product.pieces = emit_pieces(candidates(found, rom, game, false, entries), rom, game, false, startup);
        product.fragments = fragments_of(rom, game);
        product.index = fragment_index(product.fragments);
    }
    if (!input.bios.empty()) {
        product.bios_sha1 = tolvane::sha1_hex(tolvane::sha1_digest(input.bios.data(), input.bios.size()));
        const Image bios{&input.bios, 0};
        std::vector<armv4t::FinderSeed> seeds = seeds_of(input.bios_game, 0);
        for (uint32_t vector : {0x08u, 0x18u}) {
            armv4t::FinderSeed s;
            s.address = vector;
            seeds.push_back(s);
        }
        const FinderInput finder{&bios, seeds, &input.bios_game, true};
        product.bios_pieces = emit_pieces(candidates(find_functions(finder), bios, input.bios_game, true, seeds), bios,
                                          input.bios_game, true, 0);
    }

    std::vector<std::string> faults;
    const std::vector<CheckRecord> cartridge = check_records(product.pieces);
    const auto cartridge_resume = resume_map(product.pieces);
    const auto bios_resume = resume_map(product.bios_pieces);
    for (const std::string& f : check_dispatch_table("g_generated_dispatch", TableKind::cartridge, cartridge, &cartridge_resume))
        faults.push_back(f);
    for (const std::string& f : check_dispatch_table("g_bios_dispatch", TableKind::bios, check_records(product.bios_pieces), &bios_resume))
        faults.push_back(f);
    std::vector<CheckSymbol> names;
    for (const Piece& p : product.pieces) names.push_back({p.entry, 0, p.guest_name});
    for (const std::string& f : check_names(names, cartridge)) faults.push_back(f);
    std::vector<CheckFragment> fragments;
    for (const Fragment& f : product.fragments) fragments.push_back({f.code, f.mask, uint8_t(f.thumb), true, false});
    std::vector<CheckIndexEntry> index;
    for (const FragmentIndexEntry& e : product.index) index.push_back({e.key, e.fragment, e.offset});
    for (const std::string& f : check_fragments(fragments, index)) faults.push_back(f);
    if (!faults.empty()) {
        std::string text = "the product breaks its invariants:";
        for (const std::string& f : faults) text += "\n  " + f;
        throw InputError(text);
    }
    return product;
}

}  // namespace translate
