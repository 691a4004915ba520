// harrowfen_translate: writes the translated product of a ROM (and BIOS)
// image from its game data.
//
//   harrowfen_translate --out DIR [--rom ROM [--game-data TOML]]
//                       [--bios BIOS [--bios-data TOML]] [--namespace NAME]
//                       [--static-registration] [--stub] [--units N]
//
// Without --rom (or with --stub) it writes the stub: empty tables and the
// declarations, no units. --units sets how many cartridge units the pieces
// are spread over (32 by default).
#include <cstdio>
#include <cstring>
#include <fstream>
#include <iterator>
#include <optional>
#include <string>

#include "translate/product_writer.hpp"

namespace {

std::vector<uint8_t> read_image(const std::string& path, const char* what) {
    std::ifstream in(path, std::ios::binary);
    if (!in) throw translate::InputError(path + ": cannot read the " + what + " image");
    std::vector<uint8_t> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    if (bytes.empty()) throw translate::InputError(path + ": the " + what + " image is empty");
    return bytes;
}

// A unit count: digits only, 1 to kMaxCartridgeUnits.
bool parse_units(const std::string& text, int& units) {
    if (text.empty() || text.size() > 4 || text.find_first_not_of("0123456789") != std::string::npos) return false;
    units = std::stoi(text);
    return units >= 1 && units <= translate::kMaxCartridgeUnits;
}

int usage() {
    std::fputs("usage: harrowfen_translate --out DIR [--rom ROM [--game-data TOML]] [--bios BIOS [--bios-data TOML]]\n"
               "                           [--namespace NAME] [--static-registration] [--stub] [--units N]\n",
               stderr);
    return 2;
}

}  // namespace

int main(int argc, char** argv) {
    std::string out, rom, game, bios, bios_game;
    std::optional<std::string> units;
    translate::WriteOptions options;
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        const auto value = [&](std::string& to) {
            if (i + 1 >= argc) return false;
            to = argv[++i];
            return true;
        };
        if (arg == "--out" ? !value(out)
            : arg == "--rom" ? !value(rom)
            : arg == "--game-data" ? !value(game)
            : arg == "--bios" ? !value(bios)
            : arg == "--bios-data" ? !value(bios_game)
            : arg == "--namespace" ? !value(options.name_space)
            : arg == "--static-registration" ? (options.static_registration = true, false)
            : arg == "--stub" ? (options.stub = true, false)
            : arg == "--units" ? !value(units.emplace())
            : true)
            return usage();
    }
    if (units && !parse_units(*units, options.units)) {
        std::fprintf(stderr, "harrowfen_translate: --units takes a count from 1 to %d, not \"%s\"\n",
                     translate::kMaxCartridgeUnits, units->c_str());
        return 2;
    }
    if (out.empty()) return usage();
    // Every failure names the file being read or written, or the image being
    // translated; nothing is written unless the whole product is.
    std::string subject = out;
    try {
        translate::BuildInput input;
        if (!options.stub && !rom.empty()) {
            subject = rom;
            input.rom = read_image(rom, "ROM");
            subject = game;
            if (!game.empty()) input.game = translate::read_game_data(game);
            if (!bios.empty()) {
                subject = bios;
                input.bios = read_image(bios, "BIOS");
                subject = bios_game;
                if (!bios_game.empty()) input.bios_game = translate::read_game_data(bios_game);
            }
        }
        options.stub = options.stub || rom.empty();
        subject = options.stub ? out : rom;
        const translate::Product product = translate::build_product(input);
        subject = out;
        translate::write_product_files(translate::product_files(product, options), out);
        std::printf("harrowfen_translate: %zu functions found, %zu pieces, %zu BIOS pieces, %zu fragments -> %s\n",
                    product.functions_found, product.pieces.size(), product.bios_pieces.size(),
                    product.fragments.size(), out.c_str());
    } catch (const translate::InputError& e) {
        std::fprintf(stderr, "harrowfen_translate: %s\n", e.what());
        return 1;
    } catch (const std::exception& e) {
        std::fprintf(stderr, "harrowfen_translate: %s: %s\n", subject.c_str(), e.what());
        return 1;
    }
    return 0;
}
