/*
 * Looks for faults in plain copies of a product's tables and returns one text per fault, so an
 * empty list means none was found and one run reports several faults together. The three checks
 * share only small helpers and keep no state between calls, so they can run in any order. The
 * dispatch check first groups records by host function, then tests each group, and last tests the
 * flat table's order and overlaps. The fragment check tests each fragment, then recomputes every
 * index key from the fragment's bytes. The name check compares addresses with the cartridge
 * records in both directions.
 */
#include "translate/product_check.hpp"

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <set>
#include <tuple>

namespace translate {
namespace {

std::string hex(uint32_t v) {
    char text[16];
    std::snprintf(text, sizeof text, "0x%08X", v);
    return text;
}

std::string where(const CheckRecord& r, size_t i) {
    return "record " + std::to_string(i) + " (pc " + hex(r.pc) + (r.thumb ? " Thumb" : " ARM") + ")";
}

// Builds the opcode little-endian, so the bytes 70 47 give 0x4770. The caller must have tested
// that offset + size stays inside the code.
uint32_t live_word(const std::vector<uint8_t>& code, uint32_t offset, uint32_t size) {
    uint32_t word = 0;
    for (uint32_t i = 0; i < size; ++i) word |= uint32_t(code[offset + i]) << (8 * i);
    return word;
}

// The mask bytes 00 F0 FF FF read little-endian are 0xFFFFF000: the low 12 bits of the ARM word
// are left out of the match.
bool masked_word(const std::vector<uint8_t>& mask, uint32_t offset) {
    return !mask.empty() && mask[offset] == 0x00 && mask[offset + 1] == 0xF0 && mask[offset + 2] == 0xFF &&
           mask[offset + 3] == 0xFF;
}

bool identifier(const std::string& name) {
    if (name.size() < 6 || name.size() > 64) return false;
    // The cast matters because the cctype functions are undefined for a negative char.
    if (!std::isalpha(static_cast<unsigned char>(name[0])) && name[0] != '_') return false;
    for (char c : name)
        if (!std::isalnum(static_cast<unsigned char>(c)) && c != '_') return false;
    return true;
}

}  // namespace

std::vector<std::string> check_dispatch_table(const std::string& table, TableKind kind,
                                              const std::vector<CheckRecord>& records,
                                              const std::map<uintptr_t, std::vector<uint32_t>>* resume_cases) {
    std::vector<std::string> faults;
    const auto fault = [&](int invariant, const std::string& text) {
        faults.push_back(table + ": invariant " + std::to_string(invariant) + ": " + text);
    };

    // Pieces by host: entry record and the sorted pcs of every record.
    struct PieceRecords {
        int entries = 0;
        // Stays 0 when the host has no entry record; with several, it holds the last one seen.
        uint32_t entry = 0;
        uint8_t thumb = 0;
        // Set when a later record's state differs from that of the host's first record.
        bool mixed_state = false;
        std::vector<uint32_t> pcs;
        std::vector<uint32_t> mids;
    };
    // Filled completely before any piece is tested, because the order test below needs the entry
    // of a record's host, and that entry may come from a later record.
    std::map<uintptr_t, PieceRecords> pieces;
    for (size_t i = 0; i < records.size(); ++i) {
        const CheckRecord& r = records[i];
        // Bit 0 of a pc must be clear in both states and bit 1 in ARM state too: 0x08000002 passes
        // as Thumb and is a fault as ARM.
        if (r.thumb > 1 || r.mid_entry > 1 || r.zero != 0 || (r.pc & 1) || (!r.thumb && (r.pc & 3)))
            fault(3, where(r, i) + " is not a record of one instruction (thumb " + std::to_string(r.thumb) +
                         ", mid_entry " + std::to_string(r.mid_entry) + ", zero " + std::to_string(r.zero) + ")");
        if (kind == TableKind::bios && r.pc > 0x3FFF) fault(3, where(r, i) + " lies outside the BIOS");
        if (kind == TableKind::cartridge && (r.pc >> 24) != 0x03 && (r.pc >> 24) != 0x08)
            fault(3, where(r, i) + " lies outside IWRAM and cartridge ROM");
        PieceRecords& p = pieces[r.host];
        if (p.pcs.empty()) p.thumb = r.thumb;
        else if (p.thumb != r.thumb) p.mixed_state = true;
        p.pcs.push_back(r.pc);
        if (r.mid_entry == 0) {
            ++p.entries;
            p.entry = r.pc;
        } else {
            p.mids.push_back(r.pc);
        }
    }

    std::set<std::pair<uint32_t, uint8_t>> starts;
    // A host gets its map element together with its first pc, so pcs is never empty and front() is
    // valid.
    for (auto& [host, p] : pieces) {
        std::sort(p.pcs.begin(), p.pcs.end());
        std::sort(p.mids.begin(), p.mids.end());
        if (p.mixed_state) fault(4, "the piece at " + hex(p.entry) + " has records in both states");
        // The remaining tests measure from a single entry, so a host with none or several is
        // reported once and left.
        if (p.entries != 1) {
            fault(2, "a host function has " + std::to_string(p.entries) + " entry records (first pc " +
                         hex(p.pcs.front()) + ")");
            continue;
        }
        // The pcs are sorted, so the front is the lowest one and has to be the entry itself.
        if (p.pcs.front() != p.entry) fault(2, "the piece at " + hex(p.entry) + " has a record below its entry");
        // The state is part of the key: an ARM and a Thumb piece at one address do not clash here.
        if (!starts.insert({p.entry, p.thumb}).second)
            fault(2, "two pieces start at " + hex(p.entry) + (p.thumb ? " (Thumb)" : " (ARM)"));
        const uint32_t size = p.thumb ? 2 : 4;
        // Neighbours must differ by exactly one instruction. Thumb pcs 0x100, 0x102, 0x106 report
        // a gap after 0x102; an equal pair is reported as a repeat instead of a gap.
        for (size_t k = 1; k < p.pcs.size(); ++k) {
            if (p.pcs[k] == p.pcs[k - 1]) fault(4, "the piece at " + hex(p.entry) + " holds " + hex(p.pcs[k]) + " twice");
            else if (p.pcs[k] != p.pcs[k - 1] + size)
                fault(3, "the piece at " + hex(p.entry) + " has a gap after " + hex(p.pcs[k - 1]));
        }
        if (p.pcs.size() > 4096) fault(3, "the piece at " + hex(p.entry) + " holds more than 4,096 instructions");
        if (resume_cases) {
            // A host missing from the map counts as having no cases, which is right for a piece
            // without mid-entry records.
            auto cases = resume_cases->find(host);
            std::vector<uint32_t> switch_cases = cases == resume_cases->end() ? std::vector<uint32_t>{} : cases->second;
            // Both lists are sorted, so the order of the cases is free, but a repeated case still
            // makes them differ.
            std::sort(switch_cases.begin(), switch_cases.end());
            if (switch_cases != p.mids)
                fault(7, "the resume switch of the piece at " + hex(p.entry) + " differs from its mid-entry records");
        }
    }

    const auto entry_of = [&](const CheckRecord& r) {
        auto it = pieces.find(r.host);
        return it == pieces.end() ? 0u : it->second.entry;
    };
    for (size_t i = 1; i < records.size(); ++i) {
        const CheckRecord& a = records[i - 1];
        const CheckRecord& b = records[i];
        // The order must be strict, so equal keys are a fault too. At one pc and state an entry
        // record (0) comes before mid-entry records (1), and pieces that overlap there are ordered
        // by their entry.
        if (std::make_tuple(a.pc, a.thumb, a.mid_entry, entry_of(a)) >= std::make_tuple(b.pc, b.thumb, b.mid_entry, entry_of(b)))
            fault(1, where(b, i) + " does not sort after " + where(a, i - 1));
    }

    // Cartridge ROM pieces never share an instruction; the cartridge table
    // has no address in both states.
    if (kind == TableKind::cartridge) {
        std::map<uint32_t, std::set<uint8_t>> states;
        std::map<std::pair<uint32_t, uint8_t>, int> holders;
        for (const CheckRecord& r : records) {
            states[r.pc].insert(r.thumb);
            // Comparing with exactly 2 reports a pc once per state, however many pieces hold it.
            // Lower addresses are exempt, so IWRAM pieces may overlap.
            if (r.pc >= 0x08000000 && ++holders[{r.pc, r.thumb}] == 2)
                fault(5, "cartridge ROM pieces overlap at " + hex(r.pc));
        }
        for (const auto& [pc, s] : states)
            if (s.size() > 1) fault(6, hex(pc) + " has records in both states");
    }
    return faults;
}

std::vector<std::string> check_fragments(const std::vector<CheckFragment>& fragments,
                                         const std::vector<CheckIndexEntry>& index) {
    std::vector<std::string> faults;
    const auto fault = [&](const std::string& text) { faults.push_back("fragments: " + text); };
    // Sum over all fragments, which the index must match: 8 ARM bytes and 6 Thumb bytes make 2 + 3
    // = 5 entries.
    size_t instructions = 0;
    std::set<std::pair<std::vector<uint8_t>, uint8_t>> seen;
    for (size_t k = 0; k < fragments.size(); ++k) {
        const CheckFragment& f = fragments[k];
        const uint32_t size = f.thumb ? 2 : 4;
        const std::string name = "fragment " + std::to_string(k);
        if (f.thumb > 1) fault(name + " has thumb " + std::to_string(f.thumb));
        if (f.code.size() < 2 || f.code.size() > 64 || f.code.size() % size)
            fault(name + " is " + std::to_string(f.code.size()) + " bytes long");
        if (!f.ram_host) fault(name + " has no RAM host function");
        if (f.cartridge_host) fault(name + " has a cartridge host function");
        // The mask is not part of the key, so equal bytes in the same state are a repeat even
        // under different masks.
        if (!seen.insert({f.code, f.thumb}).second) fault(name + " holds the bytes of an earlier fragment");
        if (!f.mask.empty()) {
            bool any = false;
            if (f.thumb || f.mask.size() != f.code.size()) fault(name + " has a mask that is not an ARM word mask");
            else
                for (uint32_t o = 0; o + 4 <= f.code.size(); o += 4) {
                    const bool live = masked_word(f.mask, o);
                    any = any || live;
                    // A word is either masked in its low 12 bits or compared whole; no other
                    // pattern is accepted.
                    if (!live && (f.mask[o] != 0xFF || f.mask[o + 1] != 0xFF || f.mask[o + 2] != 0xFF || f.mask[o + 3] != 0xFF))
                        fault(name + " masks the word at offset " + std::to_string(o) + " partly");
                }
            if (!any) fault(name + " has a mask without a live-immediate word");
        }
        instructions += f.code.size() / size;
    }
    if (index.size() != instructions)
        fault("the index holds " + std::to_string(index.size()) + " entries for " + std::to_string(instructions) +
              " instructions");
    // With the count matching, no repeats and every offset in range, each instruction has exactly
    // one index entry.
    std::set<std::pair<uint32_t, int32_t>> covered;
    for (size_t i = 0; i < index.size(); ++i) {
        const CheckIndexEntry& e = index[i];
        const std::string name = "index entry " + std::to_string(i);
        if (e.fragment >= fragments.size()) {
            fault(name + " names fragment " + std::to_string(e.fragment) + " of " + std::to_string(fragments.size()));
            continue;
        }
        const CheckFragment& f = fragments[e.fragment];
        const uint32_t size = f.thumb ? 2 : 4;
        // The sign is tested first, so the cast keeps the value, and adding 2 or 4 to a
        // non-negative int32_t cannot wrap in 32 unsigned bits.
        if (e.offset < 0 || uint32_t(e.offset) + size > f.code.size() || e.offset % int32_t(size)) {
            fault(name + " has offset " + std::to_string(e.offset) + " outside its fragment");
            continue;
        }
        if (!covered.insert({e.fragment, e.offset}).second) fault(name + " repeats an instruction");
        uint32_t word = live_word(f.code, uint32_t(e.offset), size);
        // The live bits must not reach the key: 0xE59F0123 under such a mask is indexed as
        // 0xE59F0000.
        if (!f.thumb && masked_word(f.mask, uint32_t(e.offset))) word &= 0xFFFFF000u;
        // The state sits in bit 0 below the opcode, so Thumb 0x4770 gives 0x8EE1. An ARM word
        // needs 33 bits this way, hence the 64-bit shift.
        if (e.key != ((uint64_t(word) << 1) | f.thumb))
            fault(name + " has a key that is not its instruction's");
        if (i == 0) continue;
        const CheckIndexEntry& p = index[i - 1];
        // Ordering reads the fragment's length, so a predecessor that names no fragment cannot be
        // compared.
        if (p.fragment >= fragments.size()) continue;
        const auto order = [&](const CheckIndexEntry& x) {
            // The length is negated to put longer fragments first among equal keys: -16 sorts
            // before -8. The signed cast is needed because size() is unsigned.
            return std::make_tuple(x.key, -int64_t(fragments[x.fragment].code.size()), x.fragment, x.offset);
        };
        if (order(p) >= order(e)) fault(name + " is out of order (key, longer fragment, position, offset)");
    }
    return faults;
}

std::vector<std::string> check_names(const std::vector<CheckSymbol>& names, const std::vector<CheckRecord>& cartridge) {
    std::vector<std::string> faults;
    const auto fault = [&](int invariant, const std::string& text) {
        faults.push_back("names: invariant " + std::to_string(invariant) + ": " + text);
    };
    std::set<uint32_t> entries, mids;
    // A pc can land in both sets when one piece's entry lies inside another piece; the entry set
    // is asked first below, so such a pc may be named.
    for (const CheckRecord& r : cartridge) (r.mid_entry ? mids : entries).insert(r.pc);
    std::set<uint32_t> named;
    std::set<std::string> unique;
    std::string prefix;
    for (size_t i = 0; i < names.size(); ++i) {
        const CheckSymbol& s = names[i];
        const std::string at = "name " + std::to_string(i) + " (" + hex(s.address) + " \"" + s.name + "\")";
        // Strict ascent also rules out two names for one address.
        if (i > 0 && s.address <= names[i - 1].address) fault(1, at + " does not follow a lower address");
        named.insert(s.address);
        if (!entries.count(s.address))
            fault(2, at + (mids.count(s.address) ? " names a mid-piece pc" : " names no piece"));
        if (s.size != 0) fault(3, at + " has size " + std::to_string(s.size));
        if (!identifier(s.name)) fault(4, at + " is not an identifier of 6 to 64 characters");
        if (!unique.insert(s.name).second) fault(4, at + " is not unique");
        // The family keeps its underscore: "Ab_Start" gives "Ab_". A name without an underscore in
        // third place gives an empty family and is reported.
        const std::string family = s.name.size() >= 3 && s.name[2] == '_' ? s.name.substr(0, 3) : std::string();
        if (family.empty() || !std::isalpha(static_cast<unsigned char>(family[0])) ||
            !std::isalpha(static_cast<unsigned char>(family[1])))
            fault(4, at + " lacks the two-letter family prefix");
        else if (prefix.empty()) prefix = family;
        else if (family != prefix) fault(4, at + " has another family prefix than " + prefix);
    }
    // The reverse direction: the loop above finds names without a piece, this one finds pieces
    // without a name.
    for (uint32_t entry : entries)
        if (!named.count(entry)) fault(2, "the piece at " + hex(entry) + " has no name");
    return faults;
}

}  // namespace translate
