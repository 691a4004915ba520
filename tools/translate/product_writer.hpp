#pragma once
// The product as source files: the cartridge units (32 unless asked), the
// work-RAM units, the BIOS unit, the tables with their registration and the
// shared declarations.
#include <map>
#include <string>
#include <vector>

#include "translate/product.hpp"

namespace translate {

constexpr int kCartridgeUnits = 32;
constexpr int kMaxCartridgeUnits = 1000;
constexpr int kRamUnits = 4;  // ram_unit_0.cpp ...: the work-RAM pieces

struct WriteOptions {
    std::string name_space = "translated";
    bool stub = false;                 // tables and declarations only
    bool static_registration = false;  // register the tables before main
    int units = kCartridgeUnits;       // cartridge units, 1 to kMaxCartridgeUnits
};

// Items of the given text sizes spread over `count` units so that each unit's
// text, and so its compile, is about the same: the largest first, each to the
// unit with the least so far. Each unit's item positions in ascending order.
std::vector<std::vector<size_t>> balance_units(const std::vector<size_t>& sizes, size_t count);

// File name -> text, the same bytes for the same product.
std::map<std::string, std::string> product_files(const Product& product, const WriteOptions& options);

// Writes the files into `folder`, each through a temporary file renamed over
// it (and left alone when its text is unchanged); throws InputError.
void write_product_files(const std::map<std::string, std::string>& files, const std::string& folder);

}  // namespace translate
