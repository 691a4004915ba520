#include "armv4t/interpreter/interpreter.hpp"

#include <bit>

#include "armv4t/cycle_model.hpp"

namespace armv4t {
namespace {

constexpr uint32_t ror32(uint32_t value, uint32_t amount) {
    amount &= 31;
    return amount == 0 ? value : (value >> amount) | (value << (32 - amount));
}
constexpr uint32_t sign_extend8(uint32_t value) { return static_cast<uint32_t>(static_cast<int8_t>(value)); }
constexpr uint32_t sign_extend16(uint32_t value) { return static_cast<uint32_t>(static_cast<int16_t>(value)); }

constexpr uint32_t carry_bit(const CpuState& state) { return (state.flags & FLAG_C) ? 1u : 0u; }

void set_nz(CpuState& state, uint32_t result) {
    uint8_t f = state.flags & static_cast<uint8_t>(~(FLAG_N | FLAG_Z));
    if (result & 0x80000000u) f |= FLAG_N;
    if (result == 0) f |= FLAG_Z;
    state.flags = f;
}

void set_flag(CpuState& state, uint8_t flag, bool on) {
    state.flags = on ? (state.flags | flag) : (state.flags & static_cast<uint8_t>(~flag));
}

// Shift of a register value; `by_register` distinguishes an amount of 0 read
// from a register (no shift) from the immediate encodings of LSR/ASR #32.
inline ShifterResult shift_value(uint32_t v, uint8_t shift, uint32_t n, bool by_register, uint32_t carry) {
    switch (static_cast<ShiftType>(shift)) {
    case ShiftType::LSL: return shift_lsl(v, n, carry);
    case ShiftType::LSR: return shift_lsr(v, n == 0 && !by_register ? 32 : n, carry);
    case ShiftType::ASR: return shift_asr(v, n == 0 && !by_register ? 32 : n, carry);
    case ShiftType::ROR: return shift_ror(v, n, carry);
    case ShiftType::RRX: return shift_rrx(v, carry);
    }
    return {v, carry};
}

// Mode change by MSR: rebank only when the banks differ.
void switch_mode_by_msr(CpuState& state, uint8_t old_mode, uint8_t new_mode) {
    if (bank_of_mode(old_mode) != bank_of_mode(new_mode)) rebank(state, state.r, old_mode, new_mode);
}

// Enters an exception mode: SPSR = CPSR, ARM state, I set, F kept.
void enter_exception(CpuState& state, uint8_t mode, uint32_t r14, uint32_t vector) {
    const uint32_t old_cpsr = packed_cpsr(state);
    const int old_bank = bank_of_mode(state.mode);
    const int new_bank = bank_of_mode(mode);
    state.spsr_bank[new_bank] = old_cpsr;
    state.r13_bank[old_bank] = state.r[13];
    state.r14_bank[old_bank] = state.r[14];
    state.r[13] = state.r13_bank[new_bank];
    state.r[14] = r14;
    state.flags = static_cast<uint8_t>((state.flags & ~FLAG_T) | FLAG_I);
    state.thumb = 0;
    state.mode = mode;
    state.r[15] = vector;
}

// Rm of the shifter: r15 reads ahead of the instruction by the pipeline depth,
// one word more when the amount comes from a register.
uint32_t shifter_rm(const CpuState& state, const DecodedInstruction& insn) {
    const ShiftedRegister& reg = insn.op2.reg;
    if (reg.rm != 15) return state.r[reg.rm];
    if (insn.thumb) return insn.pc + 4;
    return insn.pc + (reg.by_register ? 12 : 8);
}

inline ShifterResult operand2_of(const CpuState& state, const DecodedInstruction& insn) {
    const Operand2& op2 = insn.op2;
    if (!op2.is_register)
        return {op2.imm, op2.imm_carry == imm_carry_unchanged ? carry_bit(state) : op2.imm_carry};
    const ShiftedRegister& reg = op2.reg;
    uint32_t n = reg.amount;
    if (reg.by_register) {
        const uint32_t rs = reg.amount == 15 ? insn.pc + (insn.thumb ? 8 : 12) : state.r[reg.amount];
        n = rs & 0xFF;
    }
    return shift_value(shifter_rm(state, insn), reg.shift, n, reg.by_register != 0, carry_bit(state));
}

class Step {
public:
    Step(CpuState& state, Bus& bus, const DecodedInstruction& insn, bool timing)
        : s_(state), bus_(bus), insn_(insn), timing_(timing) {}

    ExecStatus run();

    int32_t data_cycles() const { return data_; }
    int32_t prefetch_adjust() const { return prefetch_; }

private:
    uint32_t pc() const { return insn_.pc; }
    bool thumb() const { return insn_.thumb != 0; }
    uint32_t pc_mask() const { return thumb() ? ~1u : ~3u; }

    // Fetch-independent cycles of the instruction kept busy: prefetch model.
    int32_t prefetch(int32_t cycles) const {
        return bus_.fetch_cycles(cycles, insn_.pc, thumb()) - cycles;
    }
    int32_t access(uint32_t address, uint8_t width, bool sequential) const {
        return bus_.access_cycles(address, width, sequential);
    }

    ExecStatus write_pc(uint32_t value) {
        s_.r[15] = value & pc_mask();
        return ExecStatus::Branch;
    }

    // Destination write of a load, swap, multiply or MRS; r15 is a branch.
    ExecStatus write_register(uint8_t reg, uint32_t value) {
        if (reg == 15) return write_pc(value);
        s_.r[reg] = value;
        return ExecStatus::Next;
    }

    // Base write-back; a base of r15 (unpredictable on the core) is taken as
    // a pc write so the step never both writes and advances the pc.
    void write_back(uint8_t base, uint32_t value, ExecStatus& status) {
        if (base == 15)
            status = write_pc(value);
        else
            s_.r[base] = value;
    }

    // r15 loaded by LDM. Bits 1-0 are cleared in ARM state, as for every other
    // load into the pc, so the next fetch is word aligned.
    ExecStatus load_pc(uint32_t word) {
        if (!insn_.block.user_bank || is_user_or_system(s_.mode)) return write_pc(word);
        exception_return(s_, word & ~1u);
        if (!s_.thumb) s_.r[15] &= ~3u;
        return ExecStatus::ModeRestored;
    }

    uint32_t first_operand() const;
    ShifterResult operand2() const { return operand2_of(s_, insn_); }

    ExecStatus data_processing();
    ExecStatus single_transfer();
    ExecStatus block_transfer();
    ExecStatus swap();
    ExecStatus multiply();
    ExecStatus psr_transfer();

    CpuState& s_;
    Bus& bus_;
    const DecodedInstruction& insn_;
    bool timing_;
    int32_t data_ = 0;     // X: data or multiplier cycles
    int32_t prefetch_ = 0; // Q: prefetch adjustment
};

uint32_t Step::first_operand() const {
    const uint8_t rn = insn_.rn;
    if (rn != 15) return s_.r[rn];
    const Operand2& op2 = insn_.op2;
    if (!thumb()) return pc() + ((op2.is_register && op2.reg.by_register) ? 12 : 8);
    // Thumb: the load-address form (ADD Rd, PC, #imm) reads the word-aligned pc.
    const uint16_t kind = insn_.kind;
    const bool arithmetic = (kind >= kind_value(InstructionKind::SUB) && kind <= kind_value(InstructionKind::RSC)) ||
                            kind == kind_value(InstructionKind::CMP) || kind == kind_value(InstructionKind::CMN);
    if (arithmetic && !op2.is_register) return (pc() + 4) & ~3u;
    return pc() + 4;
}

ExecStatus Step::data_processing() {
    const auto kind = static_cast<InstructionKind>(insn_.kind);
    const ShifterResult b = operand2();
    const bool reads_rn = kind != InstructionKind::MOV && kind != InstructionKind::MVN;
    const uint32_t a = reads_rn ? first_operand() : 0;
    uint32_t result = 0;
    bool logical = true;
    AddResult sum{};
    switch (kind) {
    case InstructionKind::AND: case InstructionKind::TST: result = a & b.value; break;
    case InstructionKind::EOR: case InstructionKind::TEQ: result = a ^ b.value; break;
    case InstructionKind::ORR: result = a | b.value; break;
    case InstructionKind::BIC: result = a & ~b.value; break;
    case InstructionKind::MOV: result = b.value; break;
    case InstructionKind::MVN: result = ~b.value; break;
    case InstructionKind::SUB: case InstructionKind::CMP: sum = add_with_carry(a, ~b.value, 1); logical = false; break;
    case InstructionKind::RSB: sum = add_with_carry(b.value, ~a, 1); logical = false; break;
    case InstructionKind::ADD: case InstructionKind::CMN: sum = add_with_carry(a, b.value, 0); logical = false; break;
    case InstructionKind::ADC: sum = add_with_carry(a, b.value, carry_bit(s_)); logical = false; break;
    case InstructionKind::SBC: sum = add_with_carry(a, ~b.value, carry_bit(s_)); logical = false; break;
    case InstructionKind::RSC: sum = add_with_carry(b.value, ~a, carry_bit(s_)); logical = false; break;
    default: break;
    }
    if (!logical) result = sum.value;

    auto set_flags = [&] {
        set_nz(s_, result);
        if (logical) {
            set_flag(s_, FLAG_C, b.carry != 0);
        } else {
            set_flag(s_, FLAG_C, sum.carry);
            set_flag(s_, FLAG_V, sum.overflow);
        }
    };

    const bool test = kind == InstructionKind::TST || kind == InstructionKind::TEQ ||
                      kind == InstructionKind::CMP || kind == InstructionKind::CMN;
    const uint8_t rd = insn_.rd;
    // The r15-destination forms below are those of ARM state; the Thumb
    // hi-register CMP names r15 as its first operand only and always sets flags.
    if (rd != 15 || (test && thumb())) {
        if (!test) s_.r[rd] = result;
        if (insn_.set_flags) set_flags();
        return ExecStatus::Next;
    }
    if (test) {
        // TSTP/TEQP/CMPP/CMNP: in a privileged mode the SPSR then replaces
        // the CPSR (with rebanking); r15 is not written, so the pipeline is
        // not flushed and the next instruction follows.
        if (!insn_.set_flags) return ExecStatus::Next;
        set_flags();
        if (!is_user_or_system(s_.mode)) restore_cpsr_from_spsr(s_);
        return ExecStatus::Next;
    }
    if (!insn_.set_flags) return write_pc(result);
    if (is_user_or_system(s_.mode)) {
        set_flags();
        return write_pc(result);
    }
    exception_return(s_, result);
    return ExecStatus::ModeRestored;
}

ExecStatus Step::single_transfer() {
    const MemoryOperand& mem = insn_.mem;
    const auto kind = static_cast<InstructionKind>(insn_.kind);
    uint32_t base = s_.r[mem.base];
    if (mem.base == 15) base = thumb() ? ((pc() + 4) & ~3u) : pc() + 8;
    uint32_t offset = mem.offset_imm;
    if (mem.offset_is_register)
        offset = shift_value(s_.r[mem.offset.rm], mem.offset.shift, mem.offset.amount, false,
                             carry_bit(s_)).value;
    const uint32_t moved = mem.up ? base + offset : base - offset;
    const uint32_t address = mem.pre_index ? moved : base;

    bool load = true;
    uint8_t width = 4;
    uint32_t value = 0;
    switch (kind) {
    case InstructionKind::LDR:
        value = ror32(bus_.read32(address & ~3u), 8 * (address & 3));
        break;
    case InstructionKind::LDRB:
        width = 1;
        value = bus_.read8(address);
        break;
    case InstructionKind::LDRSB:
        width = 1;
        value = sign_extend8(bus_.read8(address));
        break;
    case InstructionKind::LDRH:
        width = 2;
        // An odd address reads the halfword below, rotated by a byte.
        value = (address & 1) ? ror32(bus_.read16(address & ~1u), 8) : bus_.read16(address);
        break;
    case InstructionKind::LDRSH:
        width = 2;
        // An odd address sign-extends the addressed byte alone.
        value = (address & 1) ? sign_extend8(bus_.read8(address)) : sign_extend16(bus_.read16(address));
        break;
    default: {
        load = false;
        const uint32_t data = insn_.rd == 15 ? pc() + 12 : s_.r[insn_.rd];
        if (kind == InstructionKind::STR) {
            bus_.write32(address & ~3u, data);
        } else if (kind == InstructionKind::STRB) {
            width = 1;
            bus_.write8(address, static_cast<uint8_t>(data));
        } else {
            width = 2;
            bus_.write16(address & ~1u, static_cast<uint16_t>(data));
        }
        break;
    }
    }
    if (timing_) {
        data_ = access(address, width, false);
        if (address < 0x08000000u) prefetch_ = prefetch(data_ + (load ? 1 : 0));
    }

    ExecStatus status = ExecStatus::Next;
    if (load) status = write_register(insn_.rd, value);
    if (mem.writeback && !(load && insn_.rd == mem.base)) write_back(mem.base, moved, status);
    return status;
}

ExecStatus Step::block_transfer() {
    const BlockTransfer& block = insn_.block;
    const uint16_t list = block.register_list;
    const uint32_t base = s_.r[block.base];
    // An empty list transfers r15 alone and moves the base by 16 words.
    const uint32_t span = list ? 4u * static_cast<uint32_t>(std::popcount(list)) : 0x40u;
    const uint32_t final_base = block.up ? base + span : base - span;
    uint32_t address;
    if (block.up)
        address = block.pre_index ? base + 4 : base;
    else
        address = block.pre_index ? base - span : base - span + 4;
    const uint32_t first_address = address;
    const bool user_registers = block.user_bank && !(block.load && (list & 0x8000));
    const bool fiq = s_.mode == MODE_FIQ;
    const bool banked_r13_r14 = !is_user_or_system(s_.mode);

    auto user_slot = [&](unsigned i) -> uint32_t* {
        if (user_registers) {
            if (i >= 8 && i <= 12 && fiq) return &s_.r8_r12_usr[i - 8];
            if (i == 13 && banked_r13_r14) return &s_.r13_bank[0];
            if (i == 14 && banked_r13_r14) return &s_.r14_bank[0];
        }
        return &s_.r[i];
    };

    int32_t data = 0;
    bool sequential = false;
    auto count_access = [&](uint32_t at) {
        if (timing_) data += access(at & ~3u, 4, sequential);
        sequential = true;
    };

    ExecStatus status = ExecStatus::Next;
    if (!block.load) {
        const bool lower_in_list = (list & ((1u << block.base) - 1u)) != 0;
        const uint16_t transferred = list ? list : 0x8000;
        for (unsigned i = 0; i < 16; ++i) {
            if (!(transferred & (1u << i))) continue;
            uint32_t value;
            if (i == 15)
                value = stored_pc_value(insn_);
            else if (block.writeback && i == block.base && lower_in_list)
                value = final_base;
            else
                value = *user_slot(i);
            bus_.write32(address & ~3u, value);
            count_access(address);
            address += 4;
        }
        if (block.writeback) write_back(block.base, final_base, status);
    } else if (list == 0) {
        const uint32_t word = bus_.read32(address & ~3u);
        count_access(address);
        if (block.writeback) write_back(block.base, final_base, status);
        status = load_pc(word);
    } else {
        uint32_t pc_word = 0;
        for (unsigned i = 0; i < 16; ++i) {
            if (!(list & (1u << i))) continue;
            const uint32_t word = bus_.read32(address & ~3u);
            count_access(address);
            address += 4;
            if (i == 15)
                pc_word = word;
            else
                *user_slot(i) = word;
        }
        // The base is written back in the mode that executed the instruction,
        // before an exception return switches the bank (LDMFD sp!,{...,pc}^).
        if (block.writeback && !(list & (1u << block.base))) write_back(block.base, final_base, status);
        if (list & 0x8000) status = load_pc(pc_word);
    }
    if (timing_) {
        data_ = data;
        if (first_address < 0x08000000u) prefetch_ = prefetch(data + (block.load ? 1 : 0));
    }
    return status;
}

ExecStatus Step::swap() {
    const uint32_t address = s_.r[insn_.rn];
    const uint32_t source = s_.r[insn_.rm];
    uint32_t value;
    int32_t single = 0;
    if (insn_.kind == kind_value(InstructionKind::SWP)) {
        const uint32_t word = bus_.read32(address & ~3u);
        bus_.write32(address & ~3u, source);
        value = ror32(word, 8 * (address & 3));
        if (timing_) single = access(address & ~3u, 4, false);
    } else {
        value = bus_.read8(address);
        bus_.write8(address, static_cast<uint8_t>(source));
        if (timing_) single = access(address, 1, false);
    }
    if (timing_) {
        data_ = 2 * single;
        if (address < 0x08000000u) prefetch_ = prefetch(single + 1) + prefetch(single);
    }
    // Rd is written last, so it may name Rm or Rn.
    return write_register(insn_.rd, value);
}

ExecStatus Step::multiply() {
    const auto kind = static_cast<InstructionKind>(insn_.kind);
    const uint32_t rm = s_.r[insn_.rm];
    const uint32_t rs = s_.r[insn_.rs];
    // Thumb MUL keeps its destination in rm; the multiplier is the other operand.
    const uint32_t multiplier = thumb() ? rm : rs;
    ExecStatus status = ExecStatus::Next;
    int32_t cycles = 0;
    if (kind == InstructionKind::MUL || kind == InstructionKind::MLA) {
        uint32_t result = rm * rs;
        if (kind == InstructionKind::MLA) result += s_.r[insn_.rn];
        if (timing_) cycles = multiply_cycles(multiplier, true, kind == InstructionKind::MLA ? 1 : 0);
        status = write_register(insn_.rd, result);
        if (insn_.set_flags) set_nz(s_, result);
    } else {
        const bool is_signed = kind == InstructionKind::SMULL || kind == InstructionKind::SMLAL;
        const bool accumulate = kind == InstructionKind::UMLAL || kind == InstructionKind::SMLAL;
        uint64_t result = is_signed ? static_cast<uint64_t>(int64_t{static_cast<int32_t>(rm)} *
                                                            int64_t{static_cast<int32_t>(rs)})
                                    : uint64_t{rm} * uint64_t{rs};
        if (accumulate) result += (uint64_t{s_.r[insn_.rd]} << 32) | s_.r[insn_.rn];
        if (timing_) cycles = multiply_cycles(multiplier, is_signed, accumulate ? 2 : 1);
        const ExecStatus low = write_register(insn_.rn, static_cast<uint32_t>(result));
        status = write_register(insn_.rd, static_cast<uint32_t>(result >> 32));
        if (low == ExecStatus::Branch) status = low;
        if (insn_.set_flags) {
            set_flag(s_, FLAG_N, (result >> 63) != 0);
            set_flag(s_, FLAG_Z, result == 0);
        }
    }
    if (timing_) {
        data_ = cycles;
        prefetch_ = prefetch(cycles);
    }
    return status;
}

ExecStatus Step::psr_transfer() {
    const int bank = bank_of_mode(s_.mode);
    if (insn_.kind == kind_value(InstructionKind::MRS))
        return write_register(insn_.rd, insn_.use_spsr ? s_.spsr_bank[bank] : packed_cpsr(s_));

    const uint32_t value = insn_.op2.is_register ? s_.r[insn_.op2.reg.rm] : insn_.op2.imm;
    uint32_t mask = 0;
    for (int i = 0; i < 4; ++i)
        if (insn_.psr_fields & (1u << i)) mask |= 0xFFu << (8 * i);
    if (insn_.use_spsr) {
        s_.spsr_bank[bank] = (value & mask) | (s_.spsr_bank[bank] & ~mask);
        return ExecStatus::Next;
    }
    // User mode may change the condition flags only.
    if (s_.mode == MODE_USER) mask &= 0xFF000000u;
    const uint8_t old_mode = s_.mode;
    unpack_cpsr(s_, (value & mask) | (packed_cpsr(s_) & ~mask));
    if (s_.mode != old_mode) switch_mode_by_msr(s_, old_mode, s_.mode);
    return ExecStatus::Next;
}

ExecStatus Step::run() {
    switch (static_cast<InstructionKind>(insn_.kind)) {
    case InstructionKind::AND: case InstructionKind::EOR: case InstructionKind::SUB:
    case InstructionKind::RSB: case InstructionKind::ADD: case InstructionKind::ADC:
    case InstructionKind::SBC: case InstructionKind::RSC: case InstructionKind::TST:
    case InstructionKind::TEQ: case InstructionKind::CMP: case InstructionKind::CMN:
    case InstructionKind::ORR: case InstructionKind::MOV: case InstructionKind::BIC:
    case InstructionKind::MVN:
        return data_processing();
    case InstructionKind::B:
        s_.r[15] = insn_.target;
        return ExecStatus::Branch;
    case InstructionKind::BL:
        s_.r[14] = pc() + (thumb() ? 2 : 4);
        s_.r[15] = insn_.target;
        return ExecStatus::Branch;
    case InstructionKind::BX: {
        const uint32_t target = insn_.rm == 15 ? pc() + (thumb() ? 4 : 8) : s_.r[insn_.rm];
        s_.r[15] = target & ~1u;
        s_.thumb = target & 1u;
        set_flag(s_, FLAG_T, s_.thumb != 0);
        return ExecStatus::Branch;
    }
    case InstructionKind::BL_HI:
        s_.r[14] = insn_.target;
        return ExecStatus::Next;
    case InstructionKind::BL_LO: {
        const uint32_t target = (s_.r[14] + insn_.imm) & ~1u;
        s_.r[14] = (pc() + 2) | 1u;
        s_.r[15] = target;
        return ExecStatus::Branch;
    }
    case InstructionKind::LDR: case InstructionKind::STR: case InstructionKind::LDRB:
    case InstructionKind::STRB: case InstructionKind::LDRH: case InstructionKind::STRH:
    case InstructionKind::LDRSB: case InstructionKind::LDRSH:
        return single_transfer();
    case InstructionKind::LDM: case InstructionKind::STM:
        return block_transfer();
    case InstructionKind::SWP: case InstructionKind::SWPB:
        return swap();
    case InstructionKind::MUL: case InstructionKind::MLA: case InstructionKind::UMULL:
    case InstructionKind::UMLAL: case InstructionKind::SMULL: case InstructionKind::SMLAL:
        return multiply();
    case InstructionKind::MRS: case InstructionKind::MSR:
        return psr_transfer();
    default:
        return ExecStatus::NotImplemented;
    }
}

bool has_register_shift_amount(const DecodedInstruction& insn) {
    return insn.op2.is_register && insn.op2.reg.by_register;
}

} // namespace

ShifterResult shifter_operand(const CpuState& state, const DecodedInstruction& insn) {
    return operand2_of(state, insn);
}

void restore_cpsr_from_spsr(CpuState& state) {
    if (is_user_or_system(state.mode)) return;
    const uint8_t old_mode = state.mode;
    unpack_cpsr(state, state.spsr_bank[bank_of_mode(old_mode)]);
    // R8-R12 are exchanged even when the banks are equal.
    rebank(state, state.r, old_mode, state.mode);
}

void exception_return(CpuState& state, uint32_t target) {
    restore_cpsr_from_spsr(state);
    state.r[15] = target;
}

void enter_irq(CpuState& state, uint32_t next) {
    enter_exception(state, MODE_IRQ, next + 4, 0x18);
}

void enter_swi(CpuState& state, uint32_t return_address) {
    enter_exception(state, MODE_SUPERVISOR, return_address, 0x08);
}

uint32_t read_register(const CpuState& state, uint8_t reg, const DecodedInstruction& insn) {
    if (reg != 15) return state.r[reg];
    return insn.pc + (insn.thumb ? 4 : 8);
}

uint32_t stored_pc_value(const DecodedInstruction& insn) {
    return insn.thumb ? ((insn.pc + 4) & ~3u) + 4 : insn.pc + 12;
}

namespace {

// Opcode-fetch wait states: from `fetch` inside it, from the bus elsewhere.
inline int32_t fetch_waits(Bus& bus, const FetchWaits* fetch, uint32_t address, bool halfword, bool sequential) {
    if (fetch && fetch->holds(address)) return fetch->waits(halfword, sequential);
    return bus.wait_states(address, halfword, sequential);
}

inline ExecStatus execute(CpuState& state, Bus& bus, const DecodedInstruction& insn, int32_t* cycles,
                          const FetchWaits* fetch) {
    const uint32_t pc = insn.pc;
    const bool thumb = insn.thumb != 0;
    const uint32_t size = thumb ? 2 : 4;
    if (!condition_passed(insn.cond, state.flags)) {
        state.r[15] += size;
        if (cycles) *cycles = 1 + fetch_waits(bus, fetch, pc, thumb, true);
        return ExecStatus::Next;
    }
    if (insn.is_undefined) {
        if (cycles) *cycles = 1;
        return ExecStatus::Undefined;
    }
    if (insn.kind == kind_value(InstructionKind::SWI)) {
        if (cycles) *cycles = 3 + fetch_waits(bus, fetch, pc, thumb, true);
        return ExecStatus::Swi;
    }

    Step step(state, bus, insn, cycles != nullptr);
    const ExecStatus status = step.run();
    if (status == ExecStatus::NotImplemented) {
        if (cycles) *cycles = 1;
        return status;
    }
    const bool pc_written = status == ExecStatus::Branch || status == ExecStatus::ModeRestored;
    if (!pc_written) state.r[15] += size;
    if (!cycles) return status;

    const uint16_t kind = insn.kind;
    int32_t total = base_cycles(kind) + step.data_cycles() + step.prefetch_adjust();
    if (has_register_shift_amount(insn)) total += 1;
    total += fetch_waits(bus, fetch, pc, thumb, !has_operand_cycles(kind));
    if (pc_written) {
        // Pipeline refill at the new pc.
        const bool is_branch_kind = kind >= kind_value(InstructionKind::B) && kind <= kind_value(InstructionKind::BL_LO);
        if (!is_branch_kind) total += 2;
        const bool now_thumb = state.thumb != 0;
        total += fetch_waits(bus, fetch, state.r[15], now_thumb, false) +
                 fetch_waits(bus, fetch, state.r[15], now_thumb, true);
    }
    *cycles = total;
    return status;
}

} // namespace

ExecStatus execute_instruction(CpuState& state, Bus& bus, const DecodedInstruction& insn, int32_t* cycles) {
    return execute(state, bus, insn, cycles, nullptr);
}

ExecStatus execute_instruction(CpuState& state, Bus& bus, const DecodedInstruction& insn, int32_t* cycles,
                               const FetchWaits& fetch) {
    return execute(state, bus, insn, cycles, &fetch);
}

} // namespace armv4t
