/*
 * Turns code lines into a flat list of operations and runs that list against memory through the
 * caller's functions. A condition has no link to what it governs: it applies to the entry right
 * after it, so order in the list carries meaning. Address ranges and alignment are checked while
 * parsing and not again when applying, so a list built any other way must keep the same limits.
 * The parser builds into a local list and hands it over only when every line was accepted.
 */
#include "debugserver/cheat_engine.hpp"

#include "debugserver/request_fields.hpp"

namespace tolvane {

namespace {

constexpr uint32_t kEwramStart = 0x02000000;
constexpr uint32_t kEwramEnd = 0x02040000;
constexpr uint32_t kIwramStart = 0x03000000;
constexpr uint32_t kIwramEnd = 0x03008000;
constexpr uint32_t kKeyInput = 0x04000130;
constexpr const char* kNotCodeLine = "expected \"XXXXXXXX YYYY\" hex words";

bool is_blank(char c) { return c == ' ' || c == '\t'; }

// Needs exactly the given number of digits. On failure out is untouched, but i may already have
// moved.
bool read_hex(std::string_view line, size_t& i, int digits, uint32_t& out) {
    uint32_t value = 0;
    for (int k = 0; k < digits; ++k, ++i) {
        if (i >= line.size()) return false;
        const int d = hex_digit_value(line[i]);
        if (d < 0) return false;
        value = value << 4 | uint32_t(d);
    }
    out = value;
    return true;
}

// End of the work-RAM region holding address, or 0 outside work RAM.
uint32_t region_end(uint32_t address) {
    if (address >= kEwramStart && address < kEwramEnd) return kEwramEnd;
    if (address >= kIwramStart && address < kIwramEnd) return kIwramEnd;
    return 0;
}

bool byte_rule(uint32_t a) { return region_end(a) != 0; }
// Both bytes must lie in one region: 0x0203FFFE passes, because adding 2 gives exactly the end of
// EWRAM.
bool halfword_rule(uint32_t a) { return (a & 1) == 0 && region_end(a) != 0 && a + 2 <= region_end(a); }

// Relies on the conditional kinds being numbered without gaps, from kCheatIfEqual to
// kCheatIfAllClear; a new one must go inside that range.
bool is_conditional(uint8_t op) { return op >= kCheatIfEqual && op <= kCheatIfAllClear; }

// Maps the types that share the halfword address rule. The parser handles the remaining types
// itself, so it never receives 0xFF from here.
uint8_t halfword_op(uint32_t type) {
    switch (type) {
    case 0x2: return kCheatOr16;
    case 0x6: return kCheatAnd16;
    case 0x7: return kCheatIfEqual;
    case 0x8: return kCheatWrite16;
    case 0xA: return kCheatIfNotEqual;
    case 0xB: return kCheatIfGreater;
    case 0xC: return kCheatIfLess;
    case 0xE: return kCheatAdd16;
    case 0xF: return kCheatIfAnySet;
    default: return 0xFF;
    }
}

// Comparisons are unsigned 16-bit: 0x8000 counts as greater than 0x7FFF.
bool test(const CheatOp& op, uint16_t m) {
    const uint16_t v = uint16_t(op.value);
    switch (op.op) {
    case kCheatIfEqual: return m == v;
    case kCheatIfNotEqual: return m != v;
    case kCheatIfGreater: return m > v;
    case kCheatIfLess: return m < v;
    case kCheatIfAnySet: return (m & v) != 0;
    case kCheatIfAllClear: return (m & v) == 0;
    default: return true;
    }
}

// Index after the entry at i together with everything it governs: a skipped
// conditional takes its own governed entry with it, so a nested condition
// under a false outer one writes nothing.
size_t skip_entry(const std::vector<CheatOp>& ops, size_t i) {
    while (i < ops.size() && is_conditional(ops[i].op)) ++i;
    // For a condition, a condition and a write at 0, 1 and 2, a false first one calls this with 1
    // and gets 3. If the list ends early, the result is its size.
    return i < ops.size() ? i + 1 : i;
}

} // namespace

bool cheat_next_hex_line(std::string_view line, uint32_t& address_word, uint16_t& value) {
    size_t i = 0;
    while (i < line.size() && is_blank(line[i])) ++i;
    uint32_t word = 0, v = 0;
    if (!read_hex(line, i, 8, word)) return false;
    while (i < line.size() && is_blank(line[i])) ++i;
    if (!read_hex(line, i, 4, v)) return false;
    while (i < line.size() && is_blank(line[i])) ++i;
    // Anything left over rejects the line, such as a fifth digit in the value.
    if (i != line.size()) return false;
    address_word = word;
    value = uint16_t(v);
    return true;
}

bool cheat_line_error(size_t index, std::string_view message, std::vector<CheatOp>* ops, std::string* error) {
    if (error) *error = "CodeBreaker line " + std::to_string(index + 1) + ": " + std::string(message);
    if (ops) ops->clear();
    return false;
}

bool cheat_parse_codebreaker(const std::vector<std::string>& lines, std::vector<CheatOp>* ops, std::string* error) {
    if (lines.empty()) return cheat_line_error(0, "no codes", ops, error);
    std::vector<CheatOp> out;
    for (size_t i = 0; i < lines.size(); ++i) {
        uint32_t word = 0;
        uint16_t v = 0;
        if (!cheat_next_hex_line(lines[i], word, v)) return cheat_line_error(i, kNotCodeLine, ops, error);
        // The top digit is the type and the other seven the address: 82001234 gives type 8 and
        // address 0x02001234.
        const uint32_t type = word >> 28;
        const uint32_t a = word & 0x0FFFFFFF;
        CheatOp op;
        op.address = a;
        op.value = v;
        switch (type) {
        case 0x0:
        // These lines must be well formed but add no entry, so a condition before one governs the
        // next code that does.
        case 0x1: continue;
        case 0x3:
            if (!byte_rule(a)) return cheat_line_error(i, "address is outside EWRAM/IWRAM", ops, error);
            op.op = kCheatWrite8;
            op.value = v & 0xFF;
            break;
        case 0x9:
            return cheat_line_error(i, "encrypted CodeBreaker codes are not supported; use the decrypted codes", ops,
                                    error);
        case 0xD:
            if (word != 0xD0000020)
                return cheat_line_error(i, "only the D0000020 button conditional is supported", ops, error);
            // KEYINPUT bits read 0 while a button is held, so all clear means every button in the
            // mask is down: value 0003 needs A and B together.
            op.op = kCheatIfAllClear;
            op.address = kKeyInput;
            break;
        case 0x4: {
            if (i + 1 >= lines.size())
                return cheat_line_error(i, "slide code is missing its continuation line", ops, error);
            uint32_t cont = 0;
            uint16_t step = 0;
            if (!cheat_next_hex_line(lines[i + 1], cont, step)) return cheat_line_error(i + 1, kNotCodeLine, ops, error);
            // The continuation holds value step, count and address step: 00010004 0002 makes 4
            // writes, 2 bytes apart, each value 1 higher. Count 0 is accepted and writes nothing.
            // With fewer than two writes the step is unused, so an odd one passes.
            const uint32_t count = cont & 0xFFFF;
            if (count >= 2 && (step & 1)) return cheat_line_error(i + 1, "slide address step must be even", ops, error);
            if (!halfword_rule(a))
                return cheat_line_error(i, "address is outside EWRAM/IWRAM or misaligned", ops, error);
            // Checks the end of the last write, in 64 bits so it cannot wrap. From 0x0203FFF8 with
            // step 2, four writes end exactly at 0x02040000 and pass; a fifth would not.
            if (count >= 2 && uint64_t(a) + uint64_t(count - 1) * step + 2 > region_end(a))
                return cheat_line_error(i, "slide leaves its EWRAM/IWRAM region", ops, error);
            op.op = kCheatSlide;
            op.count = count;
            op.address_step = step;
            op.value_step = cont >> 16;
            // Consumes the continuation line, which would otherwise be parsed as a code.
            ++i;
            break;
        }
        case 0x5: {
            // Here the value is the number of halfwords that follow, three to a data line.
            const uint32_t n = v;
            if (n == 0) return cheat_line_error(i, "fill list has no halfwords", ops, error);
            const uint32_t end = region_end(a);
            if ((a & 1) || end == 0 || uint64_t(a) + 2ull * n > end)
                return cheat_line_error(i, "fill list leaves its EWRAM/IWRAM region or is misaligned", ops, error);
            size_t k = i + 1;
            while (op.halfwords.size() < n) {
                if (k >= lines.size()) return cheat_line_error(i, "fill list is missing data lines", ops, error);
                uint32_t data = 0;
                uint16_t last = 0;
                if (!cheat_next_hex_line(lines[k], data, last)) return cheat_line_error(k, kNotCodeLine, ops, error);
                // AABBCCDD EEFF lands in memory as AA BB CC DD EE FF.
                const uint16_t parts[3] = {uint16_t((data >> 8 & 0xFF00) | (data >> 24)),
                                           uint16_t((data << 8 & 0xFF00) | (data >> 8 & 0xFF)),
                                           uint16_t((last << 8) | (last >> 8))};
                // Spare halfwords on the last data line are ignored: a count of 4 takes two lines
                // and drops two.
                for (uint16_t h : parts)
                    if (op.halfwords.size() < n) op.halfwords.push_back(h);
                ++k;
            }
            op.op = kCheatFill;
            // k is one past the last data line, and the loop's own increment brings i there.
            i = k - 1;
            break;
        }
        default:
            // Conditions pass through this check too, so their reads also stay in work RAM.
            if (!halfword_rule(a))
                return cheat_line_error(i, "address is outside EWRAM/IWRAM or misaligned", ops, error);
            op.op = halfword_op(type);
            break;
        }
        out.push_back(std::move(op));
    }
    const size_t last = lines.size() - 1;
    if (out.empty()) return cheat_line_error(last, "no code has an effect", ops, error);
    // Ensures each condition has an entry to govern; only the last one needs testing, since a
    // chain of conditions ends there.
    if (is_conditional(out.back().op)) return cheat_line_error(last, "conditional is not followed by a code", ops, error);
    if (ops) *ops = std::move(out);
    return true;
}

void cheat_apply(const std::vector<CheatOp>& ops, const CheatBusOps& bus) {
    size_t i = 0;
    while (i < ops.size()) {
        const CheatOp& op = ops[i];
        switch (op.op) {
        case kCheatWrite8: bus.write8(bus.context, op.address, uint8_t(op.value)); break;
        case kCheatWrite16: bus.write16(bus.context, op.address, uint16_t(op.value)); break;
        case kCheatOr16:
            bus.write16(bus.context, op.address, uint16_t(bus.read16(bus.context, op.address) | op.value));
            break;
        case kCheatAnd16:
            bus.write16(bus.context, op.address, uint16_t(bus.read16(bus.context, op.address) & op.value));
            break;
        case kCheatAdd16:
            // The sum wraps at 16 bits: 0xFFFF plus 2 stores 1.
            bus.write16(bus.context, op.address, uint16_t(bus.read16(bus.context, op.address) + op.value));
            break;
        case kCheatSlide: {
            uint32_t a = op.address;
            uint16_t w = uint16_t(op.value);
            for (uint32_t k = 0; k < op.count; ++k) {
                bus.write16(bus.context, a, w);
                a += op.address_step;
                // Wraps at 16 bits, so a value step of 0xFFFF counts down by 1.
                w = uint16_t(w + op.value_step);
            }
            break;
        }
        case kCheatFill:
            for (size_t k = 0; k < op.halfwords.size(); ++k)
                bus.write16(bus.context, op.address + uint32_t(2 * k), op.halfwords[k]);
            break;
        default:
            // A true condition just moves on to the next entry, so stacked conditions must all
            // hold. A kind not listed is stepped over.
            if (is_conditional(op.op) && !test(op, bus.read16(bus.context, op.address))) {
                i = skip_entry(ops, i + 1);
                // i already points past the skipped entries, so the increment below must not run.
                continue;
            }
            break;
        }
        ++i;
    }
}

} // namespace tolvane
