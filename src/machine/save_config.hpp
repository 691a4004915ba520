#pragma once
// Save media configuration: the save type vocabulary, the ROM signature scan
// and the choice of type and size from the environment, the game
// configuration and the ROM.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace gba {

// Save type codes.
enum : int32_t {
    kSaveNone = 0,
    kSaveSram = 1,
    kSaveFlash64 = 2,
    kSaveFlash128 = 3,
    kSaveEeprom = 4,
};

// Where the chosen type came from.
enum : int32_t {
    kSaveSourceRomSignature = 0,
    kSaveSourceGameConfig = 1,
    kSaveSourceEnvironment = 2,
};

struct SaveConfig {
    int32_t type = kSaveNone;
    uint64_t size = 0;
    int32_t source = kSaveSourceRomSignature;
};

// "sram", "eeprom", "flash512", "flash1m" in any letter case (no trimming).
// Leaves *out unchanged and returns false for any other name or a null out.
bool parse_save_type_name(std::string_view name, int32_t* out);

const char* save_type_name(int32_t type);
uint64_t save_type_default_size(int32_t type);
bool save_size_valid(int32_t type, uint64_t size);
const char* save_config_source_name(int32_t source);

// First save library signature at a word-aligned offset; 0 when none.
// offset_out and signature_out (may be null) are written only on a find.
int32_t detect_save_type(const uint8_t* rom, uint64_t size, uint32_t* offset_out,
                         std::string* signature_out);
// The same, returning 0 for a null rom or a size of 15 or less.
int32_t detect_save_type_checked(const uint8_t* rom, uint64_t size, uint32_t* offset_out,
                                 std::string* signature_out);

// Combines TOLVANE_SAVE_TYPE (env_value, null when unset), the game
// configuration's [save] type and size (size 0 when not given) and the type
// found in the ROM. False with *error set when the choice is unusable.
bool resolve_save_config(int32_t rom_type, std::optional<int32_t> config_type, uint64_t size,
                         const char* env_value, SaveConfig* out, std::string* error);

class GbaSaveMedia;
// Turns on the one medium of `config` (its default size when the size is 0).
void configure_save_media(GbaSaveMedia& media, const SaveConfig& config);

} // namespace gba
