#pragma once
// A translated product in the generator: the pieces of the cartridge and of
// the BIOS with their host functions' text, the relocatable RAM fragments and
// their opcode index, and the names; everything the writer turns into units
// and tables.
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "translate/game_data.hpp"

namespace translate {

constexpr uint32_t kCartridgeBase = 0x08000000;
constexpr uint32_t kRamOrigin = 0x03000000;
constexpr uint32_t kMaxPieceInstructions = 4096;
constexpr uint32_t kMaxJoinedInstructions = 96;
constexpr uint32_t kMaxLoopJoinedInstructions = 256;
constexpr uint32_t kMaxFragmentBytes = 64;
constexpr const char* kNamePrefix = "hf_";
constexpr const char* kStartupPiece = "cartridge_startup_piece";

struct Piece {
    uint32_t entry = 0;
    uint32_t end = 0;   // exclusive
    bool thumb = false;
    std::string guest_name;  // name table text (cartridge pieces)
    std::string host_name;   // host function
    std::string body;        // emitted text
    std::vector<uint32_t> resume_cases;

    uint32_t instruction_size() const { return thumb ? 2 : 4; }
    uint32_t instructions() const { return (end - entry) / instruction_size(); }
};

struct Fragment {
    std::vector<uint8_t> code;
    std::vector<uint8_t> mask;  // empty: every bit compared
    bool thumb = false;
    std::string host_name;
    std::string body;
};

struct FragmentIndexEntry {
    uint64_t key = 0;
    uint32_t fragment = 0;
    int32_t offset = 0;
};

struct Product {
    std::string rom_sha1;   // empty for the stub
    std::string bios_sha1;  // empty: no BIOS unit
    size_t functions_found = 0;      // by the finder in the cartridge image, wherever they lie
    std::vector<Piece> pieces;       // cartridge ROM and fixed IWRAM, by (entry, thumb)
    std::vector<Piece> bios_pieces;  // by (entry, thumb)
    std::vector<Fragment> fragments;
    std::vector<FragmentIndexEntry> index;
};

struct BuildInput {
    std::vector<uint8_t> rom;
    std::vector<uint8_t> bios;  // empty: no BIOS unit
    GameData game;
    GameData bios_game;
};

// Finds, cuts and emits every piece and fragment. Throws InputError when the
// result breaks a table invariant.
Product build_product(const BuildInput& input);

// The dispatch records of a table's pieces in table order: {pc, thumb,
// mid_entry, piece position}.
struct ProductRecord {
    uint32_t pc;
    uint8_t thumb;
    uint8_t mid_entry;
    uint32_t piece;
};
std::vector<ProductRecord> dispatch_records(const std::vector<Piece>& pieces);

// The opcode index of a fragment table in its lookup order.
std::vector<FragmentIndexEntry> fragment_index(const std::vector<Fragment>& fragments);

}  // namespace translate
