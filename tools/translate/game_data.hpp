#pragma once
// The generator's game data: which guest functions to translate and how, read
// from a small TOML file of [[record]] tables with integer, boolean and string
// values.
#include <cstdint>
#include <stdexcept>
#include <string>
#include <vector>

namespace translate {

// A refusal of the generator's input, already in "file:line: reason" form.
struct InputError : std::runtime_error {
    using std::runtime_error::runtime_error;
};

struct GameFunction {
    uint32_t address = 0;
    bool thumb = false;
    std::string name;  // empty: the finder's own name form
};

struct ThumbTable {
    uint32_t base = 0;
    uint32_t entry_size = 1;
    uint32_t count = 0;
    uint32_t anchor = 0;
};

struct Exclusion {
    uint32_t address = 0;
    std::string reason;
};

enum class RamCopyKind { fixed, relocatable };

// Code stored in the image at `image_offset` that the guest copies to RAM and
// runs there: at `address` only (fixed), or anywhere (relocatable fragments).
struct RamCopy {
    uint32_t address = 0;
    uint32_t image_offset = 0;
    uint32_t size = 0;
    bool thumb = false;
    RamCopyKind kind = RamCopyKind::fixed;
};

struct HookedEntry {
    uint32_t address = 0;
    bool thumb = false;
};

struct GameData {
    std::vector<GameFunction> functions;
    std::vector<ThumbTable> thumb_tables;
    std::vector<Exclusion> exclusions;
    std::vector<RamCopy> ram_copies;
    std::vector<HookedEntry> hooked;
    std::vector<uint32_t> override_pcs;
};

// Parses the text of `path` (used in messages); throws InputError naming the
// file and line of the first fault.
GameData parse_game_data(const std::string& text, const std::string& path);
GameData read_game_data(const std::string& path);

}  // namespace translate
