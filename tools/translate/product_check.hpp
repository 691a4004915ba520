#pragma once
// The invariants every translated product keeps, checked over plain copies of
// its tables: the generator checks what it is about to write, tests check the
// tables a program was linked with. Each fault names its invariant.
#include <cstdint>
#include <map>
#include <string>
#include <vector>

namespace translate {

struct CheckRecord {
    uint32_t pc;
    uint8_t thumb;
    uint8_t mid_entry;
    uint16_t zero;
    uintptr_t host;  // identity of the piece's host function
};

struct CheckFragment {
    std::vector<uint8_t> code;
    std::vector<uint8_t> mask;  // empty: none
    uint8_t thumb;
    bool ram_host;
    bool cartridge_host;
};

struct CheckIndexEntry {
    uint64_t key;
    uint32_t fragment;
    int32_t offset;
};

struct CheckSymbol {
    uint32_t address;
    uint32_t size;
    std::string name;  // empty for a null name
};

enum class TableKind { cartridge, bios };

// Faults of a dispatch table (invariants 1 to 7; `resume_cases`, when given,
// holds each host's resume-switch cases for invariant 7).
std::vector<std::string> check_dispatch_table(const std::string& table, TableKind kind,
                                              const std::vector<CheckRecord>& records,
                                              const std::map<uintptr_t, std::vector<uint32_t>>* resume_cases);

// Faults of the fragment table and its opcode index.
std::vector<std::string> check_fragments(const std::vector<CheckFragment>& fragments,
                                         const std::vector<CheckIndexEntry>& index);

// Faults of the guest name table against the cartridge dispatch table.
std::vector<std::string> check_names(const std::vector<CheckSymbol>& names,
                                     const std::vector<CheckRecord>& cartridge);

}  // namespace translate
