#pragma once
// Decrypted CodeBreaker codes: a cheat's code lines parsed once into memory
// operations, applied once a frame through memory functions the caller
// supplies. Writes reach only EWRAM and IWRAM; the button conditional reads
// KEYINPUT.
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace tolvane {

enum CheatOpKind : uint8_t {
    kCheatWrite8 = 0,
    kCheatWrite16 = 1,
    kCheatOr16 = 2,
    kCheatAnd16 = 3,
    kCheatAdd16 = 4,
    kCheatSlide = 5,
    kCheatFill = 6,
    kCheatIfEqual = 7,
    kCheatIfNotEqual = 8,
    kCheatIfGreater = 9,
    kCheatIfLess = 10,
    kCheatIfAnySet = 11,
    kCheatIfAllClear = 12,
};

struct CheatOp {
    uint8_t op = 0;
    uint32_t address = 0;
    uint32_t value = 0;          // the code's 16-bit value; for a fill the number of halfwords
    uint32_t count = 1;          // writes of a slide
    uint32_t address_step = 0;   // slide only
    uint32_t value_step = 0;     // slide only
    std::vector<uint16_t> halfwords;  // fill only, in write order

    bool operator==(const CheatOp&) const = default;
};

struct CheatBusOps {
    void* context = nullptr;
    uint16_t (*read16)(void* context, uint32_t address) = nullptr;
    void (*write8)(void* context, uint32_t address, uint8_t value) = nullptr;
    void (*write16)(void* context, uint32_t address, uint16_t value) = nullptr;
};

// True when the line is "XXXXXXXX YYYY" (blanks around and between allowed,
// none required between); the outputs are written only then.
bool cheat_next_hex_line(std::string_view line, uint32_t& address_word, uint16_t& value);
// Sets the error to "CodeBreaker line <index + 1>: <message>" and empties the
// list (each when given); false.
bool cheat_line_error(size_t index, std::string_view message, std::vector<CheatOp>* ops, std::string* error);
// On success replaces *ops with the parsed list; on failure empties it and
// sets *error. Either pointer may be null.
bool cheat_parse_codebreaker(const std::vector<std::string>& lines, std::vector<CheatOp>* ops, std::string* error);
// Runs the list once, first entry to last; keeps no state between calls.
void cheat_apply(const std::vector<CheatOp>& ops, const CheatBusOps& bus);

} // namespace tolvane
