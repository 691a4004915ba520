/*
 * Settles which save medium a cartridge uses and how large it is. detect_save_type scans the ROM
 * for a save library signature, and its result is one of three inputs to resolve_save_config,
 * where a non-null env_value beats the game configuration and that beats the ROM. The winning type
 * is checked against the requested size, or given its default size when none was requested.
 * configure_save_media then turns the resulting SaveConfig into one configure call on the media
 * object.
 */
#include "machine/save_config.hpp"

#include "machine/save_media.hpp"

#include <array>
#include <cstring>

namespace gba {

namespace {

// length leaves out the terminating zero, so a match covers just the prefix and whatever version
// digits follow it in the ROM are ignored.
struct SaveSignature {
    const char* text;
    uint32_t length;
    int32_t type;
};

// Tested in this order at each position.
constexpr SaveSignature kSignatures[] = {
    {"EEPROM_V", 8, kSaveEeprom},
    {"SRAM_V", 6, kSaveSram},
    {"FLASH1M_V", 9, kSaveFlash128},
    {"FLASH512_V", 10, kSaveFlash64},
    {"FLASH_V", 7, kSaveFlash64},
};

// Has to agree with save_size_valid: this is the text the user sees when that check refuses a
// size.
const char* expected_size_text(int32_t type) {
    switch (type) {
    case kSaveSram: return "32768";
    case kSaveFlash64: return "65536";
    case kSaveFlash128: return "131072";
    case kSaveEeprom: return "512 or 8192";
    default: return "0";
    }
}

void set_error(std::string* error, std::string text) {
    if (error) *error = std::move(text);
}

std::string size_error(uint64_t size, int32_t type) {
    return "save size " + std::to_string(size) + " is incompatible with " + save_type_name(type) +
           " (expected " + expected_size_text(type) + ")";
}

} // namespace

// Folds only ASCII A-Z, so the result does not depend on the locale. *out is assigned after a name
// has matched, which keeps the caller's value intact on failure.
bool parse_save_type_name(std::string_view name, int32_t* out) {
    if (!out || name.empty()) return false;
    std::string lower(name);
    for (char& c : lower)
        if (c >= 'A' && c <= 'Z') c = char(c - 'A' + 'a');
    int32_t type;
    if (lower == "sram") type = kSaveSram;
    else if (lower == "eeprom") type = kSaveEeprom;
    else if (lower == "flash512") type = kSaveFlash64;
    else if (lower == "flash1m") type = kSaveFlash128;
    else return false;
    *out = type;
    return true;
}

const char* save_type_name(int32_t type) {
    switch (type) {
    case kSaveNone: return "unknown";
    case kSaveSram: return "SRAM";
    case kSaveFlash64: return "Flash 64KB (512 Kbit)";
    case kSaveFlash128: return "Flash 128KB (1 Mbit)";
    case kSaveEeprom: return "EEPROM";
    default: return "?";
    }
}

// EEPROM has two valid sizes and the larger is the default, so a 512-byte chip has to be requested
// by an explicit size.
uint64_t save_type_default_size(int32_t type) {
    switch (type) {
    case kSaveSram: return 32768;
    case kSaveFlash64: return 65536;
    case kSaveFlash128: return 131072;
    case kSaveEeprom: return 8192;
    default: return 0;
    }
}

bool save_size_valid(int32_t type, uint64_t size) {
    switch (type) {
    case kSaveNone: return size == 0;
    case kSaveSram: return size == 32768;
    case kSaveFlash64: return size == 65536;
    case kSaveFlash128: return size == 131072;
    case kSaveEeprom: return size == 512 || size == 8192;
    default: return false;
    }
}

const char* save_config_source_name(int32_t source) {
    switch (source) {
    case kSaveSourceRomSignature: return "rom-signature";
    case kSaveSourceGameConfig: return "game-config";
    case kSaveSourceEnvironment: return "environment";
    default: return "unknown";
    }
}

int32_t detect_save_type(const uint8_t* rom, uint64_t size, uint32_t* offset_out,
                         std::string* signature_out) {
    // The loop below needs p + 16 < size, so 16 bytes or fewer leave no position to test.
    if (size <= 16) return kSaveNone;
    // The save libraries keep their version string word-aligned; the last 16
    // bytes are never searched.
    // Every signature begins with one of these letters; four words are
    // looked at before any of them is.
    static constexpr auto kFirst = [] {
        std::array<uint8_t, 256> first{};
        // The cast keeps the index within 0-255 even where char is signed. The table ends up with
        // E, S and F set.
        for (const SaveSignature& sig : kSignatures) first[uint8_t(sig.text[0])] = 1;
        return first;
    }();
    for (uint64_t p = 0; p + 16 < size; p += 4) {
        // Skips 16 bytes at once when none of four words starts with a signature letter. p + 28 <
        // size means that the fourth word, at p + 12, is itself a position the plain loop would
        // visit. With size 44 the block at 0 qualifies, but at 16 the test 44 < 44 fails and words
        // 16, 20 and 24 are tried singly.
        if ((p & 15) == 0 && p + 28 < size &&
            !(kFirst[rom[p]] | kFirst[rom[p + 4]] | kFirst[rom[p + 8]] | kFirst[rom[p + 12]])) {
            // The loop's own p += 4 completes the step to the next 16-byte block.
            p += 12;
            continue;
        }
        if (!kFirst[rom[p]]) continue;
        for (const SaveSignature& sig : kSignatures) {
            if (p + sig.length < size && std::memcmp(rom + p, sig.text, sig.length) == 0) {
                if (offset_out) *offset_out = uint32_t(p);
                if (signature_out) *signature_out = sig.text;
                // The lowest matching offset decides, even if another type's signature occurs
                // later in the ROM.
                return sig.type;
            }
        }
    }
    return kSaveNone;
}

int32_t detect_save_type_checked(const uint8_t* rom, uint64_t size, uint32_t* offset_out,
                                 std::string* signature_out) {
    // The null test matters because detect_save_type dereferences rom without checking it.
    if (!rom || size <= 15) return kSaveNone;
    return detect_save_type(rom, size, offset_out, signature_out);
}

bool resolve_save_config(int32_t rom_type, std::optional<int32_t> config_type, uint64_t size,
                         const char* env_value, SaveConfig* out, std::string* error) {
    if (!out) {
        set_error(error, "save configuration output is null");
        return false;
    }
    SaveConfig chosen;
    if (env_value) {
        if (!parse_save_type_name(env_value, &chosen.type)) {
            set_error(error, std::string("unknown TOLVANE_SAVE_TYPE=\"") + env_value +
                                 "\" (expected sram|eeprom|flash512|flash1m)");
            return false;
        }
        chosen.source = kSaveSourceEnvironment;
    } else if (config_type) {
        chosen.type = *config_type;
        chosen.source = kSaveSourceGameConfig;
    } else {
        chosen.type = rom_type;
        chosen.source = kSaveSourceRomSignature;
    }

    // Size 0 means "not given", and save_size_valid would refuse it for every real medium, so only
    // the type code is range-checked here. That relies on the codes running without gaps from
    // kSaveNone to kSaveEeprom.
    if (size == 0) {
        if (chosen.type < kSaveNone || chosen.type > kSaveEeprom) {
            set_error(error, size_error(size, chosen.type));
            return false;
        }
        chosen.size = save_type_default_size(chosen.type);
    } else {
        // Also refuses a nonzero size when no type is known, since kSaveNone accepts only 0.
        if (!save_size_valid(chosen.type, size)) {
            set_error(error, size_error(size, chosen.type));
            return false;
        }
        chosen.size = size;
    }
    *out = chosen;
    return true;
}

void configure_save_media(GbaSaveMedia& media, const SaveConfig& config) {
    const uint64_t size = config.size ? config.size : save_type_default_size(config.type);
    switch (config.type) {
    case kSaveSram: media.configure_sram(size); break;
    case kSaveFlash64:
    // Both Flash types share this call; the size alone tells the chips apart.
    case kSaveFlash128: media.configure_flash(size); break;
    case kSaveEeprom: media.configure_eeprom(size); break;
    default: break;
    }
}

} // namespace gba
