#include "selfheal/heal_body.hpp"

#include <algorithm>
#include <set>

#include "armv4t/arm_codegen/emit_context.hpp"
#include "armv4t/decoded_instruction.hpp"

namespace {

using armv4t::DecodedInstruction;
using armv4t::InstructionKind;
using armv4t::kind_of;

constexpr uint8_t kAlways = 14;

struct Code {
    const uint8_t* image;
    uint64_t size;
    uint32_t base;
    bool thumb;

    uint32_t step() const { return thumb ? 2 : 4; }
    bool readable(uint32_t pc, uint32_t bytes) const {
        return image && pc >= base && uint64_t(pc - base) + bytes <= size;
    }
    // The instruction at pc; false where the image does not hold it.
    bool at(uint32_t pc, DecodedInstruction& insn) const {
        return armv4t::decode_at(image, size, base, pc, thumb, insn);
    }
    // A push of the link register: the first instruction of most functions
    // that call others.
    bool pushes_lr(uint32_t pc) const {
        if (!readable(pc, step())) return false;
        const uint8_t* p = image + (pc - base);
        if (thumb) return p[1] == 0xB5;  // PUSH {..., lr}
        const uint32_t word = uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24;
        return (word & 0xFFFF4000u) == 0xE92D4000u;  // STMFD sp!, {..., lr}
    }
};

// One straight run from `pc` up to `limit` (or an instruction walked
// already, whose run goes on from there): its end, the branch targets and
// the call targets met on the way. The run ends after an unconditional
// branch, return or computed jump, and before an undefined instruction.
uint32_t sweep(const Code& code, uint32_t pc, uint32_t limit, std::vector<bool>& walked, uint32_t entry,
               std::vector<uint32_t>& branches, std::vector<uint32_t>& calls) {
    const uint32_t step = code.step();
    DecodedInstruction insn;
    while (pc < limit && code.at(pc, insn)) {
        const size_t slot = (pc - entry) / step;
        if (walked[slot]) return pc;
        if (insn.is_undefined && insn.cond == kAlways) return pc;
        walked[slot] = true;
        pc += step;
        const InstructionKind kind = kind_of(insn);
        if (kind == InstructionKind::BL_HI) {
            DecodedInstruction low;
            if (pc < limit && code.at(pc, low)) {
                if (kind_of(low) == InstructionKind::BL_LO) {
                    calls.push_back((insn.target + low.imm) & ~1u);
                    walked[(pc - entry) / step] = true;
                    pc += step;
                }
            }
            continue;
        }
        if (kind == InstructionKind::BL) {
            calls.push_back(insn.target);
            continue;
        }
        if (insn.is_call || kind == InstructionKind::SWI) continue;
        if (kind == InstructionKind::B) {
            branches.push_back(insn.target);
            if (insn.cond == kAlways) return pc;
            continue;
        }
        if ((insn.is_branch || insn.is_return || insn.is_indirect || insn.writes_pc) && insn.cond == kAlways) return pc;
    }
    return pc;
}

} // namespace

bool heal_body_from(uint32_t entry, bool thumb, const uint8_t* image, uint64_t size, uint32_t base, bool ram,
                    HealBody& body) {
    const Code code{image, size, base, thumb};
    const uint32_t step = code.step();
    DecodedInstruction first;
    if (entry % step != 0 || !code.at(entry, first) || first.is_undefined) return false;
    const uint32_t limit = entry > UINT32_MAX - kHealBodyMaxBytes ? UINT32_MAX : entry + kHealBodyMaxBytes;
    std::vector<bool> walked((limit - entry) / step + 1, false);
    std::vector<uint32_t> todo{entry}, calls;
    std::set<uint32_t> waiting;
    uint32_t end = entry;
    while (!todo.empty()) {
        while (!todo.empty()) {
            const uint32_t start = todo.back();
            todo.pop_back();
            std::vector<uint32_t> branches;
            end = std::max(end, sweep(code, start, limit, walked, entry, branches, calls));
            waiting.insert(branches.begin(), branches.end());
        }
        // The targets inside the span or just past it are walked in turn.
        for (auto it = waiting.begin(); it != waiting.end();) {
            const uint32_t target = *it;
            const bool inside = target >= entry && target < limit && target % step == 0 &&
                                uint64_t(target) <= uint64_t(end) + (ram ? 0 : kHealBodyJoinGap);
            if (!inside) {
                ++it;
                continue;
            }
            if (!walked[(target - entry) / step]) todo.push_back(target);
            it = waiting.erase(it);
        }
    }
    if (end <= entry) return false;
    body.entry = entry;
    body.end = end;
    body.callees.clear();
    for (const uint32_t target : calls)
        if (target < entry || target >= end) body.callees.push_back(target);
    for (const uint32_t target : waiting)
        if (target < entry || target >= end) body.callees.push_back(target);
    std::sort(body.callees.begin(), body.callees.end());
    body.callees.erase(std::unique(body.callees.begin(), body.callees.end()), body.callees.end());
    return true;
}

bool heal_body_for(uint32_t pc, bool thumb, const uint8_t* image, uint64_t size, uint32_t base, bool ram,
                   HealBody& body) {
    const Code code{image, size, base, thumb};
    const uint32_t step = code.step();
    if (pc % step != 0) return false;
    const auto holds = [&](uint32_t entry) {
        HealBody found;
        if (!heal_body_from(entry, thumb, image, size, base, ram, found) || pc >= found.end) return false;
        body = std::move(found);
        return true;
    };
    if (code.pushes_lr(pc)) return heal_body_from(pc, thumb, image, size, base, ram, body);
    // The nearest two entries before pc: the second when pc lies in a
    // function without a push of its own called from the one before it.
    const uint32_t floor = pc - base < kHealEntrySearchBytes ? base : pc - kHealEntrySearchBytes;
    int tried = 0;
    for (uint32_t at = pc; at >= floor + step && tried < 2;) {
        at -= step;
        if (!code.pushes_lr(at)) continue;
        ++tried;
        if (holds(at)) return true;
    }
    if (!heal_body_from(pc, thumb, image, size, base, ram, body)) return false;
    // A loop that pc lies in: from its head, lowest first.
    std::vector<uint32_t> heads;
    const HealBody from_pc = body;
    for (uint32_t at = from_pc.entry; at < from_pc.end; at += step) {
        DecodedInstruction insn;
        if (code.at(at, insn) && kind_of(insn) == InstructionKind::B && insn.target < pc && insn.target >= floor && insn.target % step == 0)
            heads.push_back(insn.target);
    }
    std::sort(heads.begin(), heads.end());
    for (const uint32_t head : heads)
        if (holds(head)) return true;
    body = from_pc;
    return true;
}
