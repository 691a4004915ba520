#include "translate/product_writer.hpp"

#include "armv4t/arm_codegen/emit_context.hpp"

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>
#include <queue>
#include <sstream>
#include <vector>

namespace translate {
namespace {

constexpr const char* kHeaderFile = "translated_product.hpp";

// The BIOS unit's code reads the BIOS as the bus does when it fetches from
// it: each instruction frame, once its break test lets it run, leaves the
// BIOS readable, its prefetched opcode in the latch and, in ARM state, its
// own opcode as the last BIOS word (a value of the saved state); each way out
// of the unit leaves the BIOS readable only for a pc inside it. Every frame
// opens with runtime_frame_enter, its pc in R15. The unit runs only on the
// BIOS it was made from, whose bytes the machine holds. While nothing but the
// pc could make the break test act, all it would do at a BIOS pc is refresh
// the latch as the fetch does: the frame skips it then (and drops what a
// batched run handed over, as it does).
constexpr const char* kBiosFetch =
    "namespace {\n"
    "inline bool bios_frame_enter() {\n"
    "    tolvane::RuntimeMachinePort& port = *g_runtime_port;\n"
    "    const uint32_t pc = g_cpu.R[15];\n"
    "    const bool thumb = (g_cpu.cpsr & CPSR_T_BIT) != 0;\n"
    "    const uint8_t* bytes = port.bios_bytes ? port.bios_bytes(port) : nullptr;\n"
    "    const bool fetched = bytes && pc <= (thumb ? tolvane::kBiosLastThumbPc : tolvane::kBiosLastArmPc);\n"
    "    if (fetched && g_runtime_break_pc != pc && runtime_break_quiet()) {\n"
    "        g_runtime_batch_carry.pc = 1;\n"
    "        if (g_runtime_insn_trace) runtime_insn_fp();\n"
    "    } else if (runtime_frame_enter()) {\n"
    "        return true;\n"
    "    }\n"
    "    port.bios_readable = true;\n"
    "    if (fetched) {\n"
    "        uint32_t raw = 0;\n"
    "        std::memcpy(&raw, bytes + pc, thumb ? 2 : 4);\n"
    "        tolvane::runtime_bios_fetched(port, bytes, pc, raw, thumb);\n"
    "    }\n"
    "    return false;\n"
    "}\n"
    "inline void bios_leave(uint32_t pc) { g_runtime_port->bios_readable = (pc & ~1u) <= 0x3FFFu; }\n"
    "inline void bios_dispatch(uint32_t pc) { bios_leave(pc); runtime_dispatch(pc); }\n"
    "inline void bios_dispatch_with_exchange(uint32_t target) {\n"
    "    bios_leave(target);\n"
    "    runtime_dispatch_with_exchange(target);\n"
    "}\n"
    "inline void bios_dispatch_unmatched(uint32_t pc) { bios_leave(pc); runtime_dispatch_unmatched(pc); }\n"
    "inline void bios_exception_return(uint32_t pc) {\n"
    "    runtime_exception_return(pc);\n"
    "    bios_leave(g_cpu.R[15]);\n"
    "}\n"
    "}  // namespace\n"
    "#define runtime_frame_enter() bios_frame_enter()\n"
    "#define runtime_dispatch(pc) bios_dispatch(pc)\n"
    "#define runtime_dispatch_with_exchange(target) bios_dispatch_with_exchange(target)\n"
    "#define runtime_dispatch_unmatched(pc) bios_dispatch_unmatched(pc)\n"
    "#define runtime_exception_return(pc) bios_exception_return(pc)\n\n";

std::string banner(const Product& product) {
    std::string text = "// Translated product written by harrowfen_translate; do not edit.\n";
    if (!product.rom_sha1.empty()) text += "// ROM sha1 " + product.rom_sha1 + "\n";
    if (!product.bios_sha1.empty()) text += "// BIOS sha1 " + product.bios_sha1 + "\n";
    return text;
}

std::string unit_name(int unit) {
    char text[32];
    std::snprintf(text, sizeof text, "unit_%02d.cpp", unit);
    return text;
}

std::string ram_unit_name(int unit) { return "ram_unit_" + std::to_string(unit) + ".cpp"; }

void append_function(std::string& out, const std::string& name, const std::string& body) {
    out += "void " + name + "() {\n" + body + "}\n\n";
}

std::string header(const Product& product, const WriteOptions& o) {
    std::string out = "#pragma once\n" + banner(product) + "#include \"runtime/translated_code.hpp\"\n\nnamespace " +
                      o.name_space + " {\n\n";
    for (const Piece& p : product.pieces) out += "void " + p.host_name + "();\n";
    for (const Piece& p : product.bios_pieces) out += "void " + p.host_name + "();\n";
    for (const Fragment& f : product.fragments) out += "void " + f.host_name + "();\n";
    out += "\n"
           "extern const tolvane::RuntimeDispatchEntry g_generated_dispatch[];\n"
           "extern const uint32_t g_generated_dispatch_count;\n"
           "extern const tolvane::RuntimeDispatchEntry g_bios_dispatch[];\n"
           "extern const uint32_t g_bios_dispatch_count;\n"
           "// SHA-1 of the BIOS image the BIOS unit was made from (empty: no unit).\n"
           "extern const char g_bios_source_sha1[];\n"
           "extern const tolvane::RuntimeNativeRamFragment g_native_ram_fragments[];\n"
           "extern const uint32_t g_native_ram_fragment_count;\n"
           "extern const tolvane::RuntimeNativeRamIndexEntry g_native_ram_index[];\n"
           "extern const uint32_t g_native_ram_index_count;\n"
           "extern const tolvane::RuntimeSymbol g_generated_symbols[];\n"
           "extern const uint32_t g_generated_symbol_count;\n"
           "extern const tolvane::RuntimeSymbol g_generated_data_symbols[];\n"
           "extern const uint32_t g_generated_data_symbol_count;\n"
           "\n"
           "// Hands every table to the execution core: dispatch tables, guest names,\n"
           "// RAM fragments with their index, data extents, in that order.\n"
           "void register_generated_tables();\n\n"
           "}  // namespace " +
           o.name_space + "\n";
    return out;
}

void append_dispatch(std::string& out, const char* name, const std::vector<Piece>& pieces) {
    const std::vector<ProductRecord> records = dispatch_records(pieces);
    out += std::string("const tolvane::RuntimeDispatchEntry ") + name + "[] = {\n";
    for (const ProductRecord& r : records)
        out += "    {" + armv4t::hex_literal(r.pc) + ", " + std::to_string(r.thumb) + ", " + std::to_string(r.mid_entry) + ", 0, &" +
               pieces[r.piece].host_name + "},\n";
    if (records.empty()) out += "    {0u, 0, 0, 0, nullptr},\n";
    out += "};\nconst uint32_t " + std::string(name) + "_count = " + std::to_string(records.size()) + "u;\n\n";
}

void append_bytes(std::string& out, const std::string& name, const std::vector<uint8_t>& bytes) {
    out += "const uint8_t " + name + "[] = {";
    for (size_t i = 0; i < bytes.size(); ++i) {
        char text[16];
        std::snprintf(text, sizeof text, "%s0x%02X", i == 0 ? "\n    " : i % 16 ? ", " : ",\n    ", bytes[i]);
        out += text;
    }
    out += "\n};\n";
}

std::string tables(const Product& product, const WriteOptions& o) {
    std::string out = banner(product) + "#include \"" + kHeaderFile + "\"\n\nnamespace " + o.name_space + " {\n\n";
    append_dispatch(out, "g_generated_dispatch", product.pieces);
    append_dispatch(out, "g_bios_dispatch", product.bios_pieces);
    out += "const char g_bios_source_sha1[] = \"" + product.bios_sha1 + "\";\n\n";

    out += "namespace {\n";
    for (size_t k = 0; k < product.fragments.size(); ++k) {
        append_bytes(out, "kFragmentCode" + std::to_string(k), product.fragments[k].code);
        if (!product.fragments[k].mask.empty())
            append_bytes(out, "kFragmentMask" + std::to_string(k), product.fragments[k].mask);
    }
    out += "}  // namespace\n\n";
    out += "const tolvane::RuntimeNativeRamFragment g_native_ram_fragments[] = {\n";
    for (size_t k = 0; k < product.fragments.size(); ++k) {
        const Fragment& f = product.fragments[k];
        out += "    {kFragmentCode" + std::to_string(k) + ", " + std::to_string(f.code.size()) + "u, " +
               std::to_string(int(f.thumb)) + ", &" + f.host_name + ", nullptr, " +
               (f.mask.empty() ? std::string("nullptr") : "kFragmentMask" + std::to_string(k)) + "},\n";
    }
    if (product.fragments.empty()) out += "    {nullptr, 0u, 0, nullptr, nullptr, nullptr},\n";
    out += "};\nconst uint32_t g_native_ram_fragment_count = " + std::to_string(product.fragments.size()) + "u;\n";
    out += "const tolvane::RuntimeNativeRamIndexEntry g_native_ram_index[] = {\n";
    for (const FragmentIndexEntry& e : product.index) {
        char text[96];
        std::snprintf(text, sizeof text, "    {0x%llXull, %uu, %d},\n", static_cast<unsigned long long>(e.key),
                      e.fragment, e.offset);
        out += text;
    }
    if (product.index.empty()) out += "    {0ull, 0u, 0},\n";
    out += "};\nconst uint32_t g_native_ram_index_count = " + std::to_string(product.index.size()) + "u;\n\n";

    out += "const tolvane::RuntimeSymbol g_generated_symbols[] = {\n";
    for (const Piece& p : product.pieces) out += "    {" + armv4t::hex_literal(p.entry) + ", 0u, \"" + p.guest_name + "\"},\n";
    if (product.pieces.empty()) out += "    {0u, 0u, nullptr},\n";
    out += "};\nconst uint32_t g_generated_symbol_count = " + std::to_string(product.pieces.size()) + "u;\n";
    out += "const tolvane::RuntimeSymbol g_generated_data_symbols[] = {\n    {0u, 0u, nullptr},\n};\n"
           "const uint32_t g_generated_data_symbol_count = 0u;\n\n";

    out += "void register_generated_tables() {\n"
           "    runtime_register_dispatch_tables(g_generated_dispatch, g_generated_dispatch_count, g_bios_dispatch,\n"
           "                                     g_bios_dispatch_count);\n"
           "    runtime_register_bios_unit_source(g_bios_source_sha1);\n"
           "    runtime_register_rom_symbols(g_generated_symbols, g_generated_symbol_count);\n"
           "    runtime_register_native_ram_fragments(g_native_ram_fragments, g_native_ram_fragment_count,\n"
           "                                          g_native_ram_index, g_native_ram_index_count);\n"
           "    runtime_register_data_symbols(g_generated_data_symbols, g_generated_data_symbol_count);\n"
           "}\n\n";
    if (o.static_registration)
        out += "// Before the program's entry: one initialiser, so the registrations run in\n"
               "// their order.\n"
               "namespace {\nconst bool g_tables_registered = (register_generated_tables(), true);\n}  // namespace\n\n";
    out += "}  // namespace " + o.name_space + "\n";
    return out;
}

// IWRAM and EWRAM.
bool is_work_ram(uint32_t entry) { return (entry >> 24) == 0x02 || (entry >> 24) == 0x03; }

std::string unit_head(const Product& product, const WriteOptions& o) {
    return banner(product) + "#include \"" + kHeaderFile + "\"\n\nnamespace " + o.name_space + " {\n\n";
}

}  // namespace

std::vector<std::vector<size_t>> balance_units(const std::vector<size_t>& sizes, size_t count) {
    std::vector<size_t> order(sizes.size());
    for (size_t i = 0; i < order.size(); ++i) order[i] = i;
    std::stable_sort(order.begin(), order.end(), [&](size_t a, size_t b) { return sizes[a] > sizes[b]; });
    // The unit with the least text so far, the lowest of equals first.
    using Load = std::pair<size_t, size_t>;
    std::priority_queue<Load, std::vector<Load>, std::greater<Load>> loads;
    for (size_t u = 0; u < count; ++u) loads.push({0, u});
    std::vector<std::vector<size_t>> units(count);
    for (size_t i : order) {
        const Load least = loads.top();
        loads.pop();
        units[least.second].push_back(i);
        loads.push({least.first + sizes[i], least.second});
    }
    for (std::vector<size_t>& unit : units) std::sort(unit.begin(), unit.end());
    return units;
}

std::map<std::string, std::string> product_files(const Product& product, const WriteOptions& o) {
    std::map<std::string, std::string> files;
    files[kHeaderFile] = header(product, o);
    files["product_tables.cpp"] = tables(product, o);
    if (o.stub) return files;

    // The work-RAM pieces (the code a game copies into work RAM to run it
    // there, its hottest) in units of their own, which the build compiles as
    // the BIOS unit, harder than the rest. Then the other pieces and the
    // fragments by the units balance_units gives them; each unit keeps them
    // in table order (ascending ROM).
    std::vector<size_t> ram_items, ram_sizes, items, sizes;
    for (size_t i = 0; i < product.pieces.size(); ++i) {
        const Piece& p = product.pieces[i];
        (is_work_ram(p.entry) ? ram_items : items).push_back(i);
        (is_work_ram(p.entry) ? ram_sizes : sizes).push_back(p.body.size());
    }
    for (size_t i = 0; i < product.fragments.size(); ++i) {
        items.push_back(product.pieces.size() + i);
        sizes.push_back(product.fragments[i].body.size());
    }
    const std::vector<std::vector<size_t>> ram_shares = balance_units(ram_sizes, kRamUnits);
    for (int u = 0; u < kRamUnits; ++u) {
        std::string ram = unit_head(product, o);
        for (size_t k : ram_shares[size_t(u)])
            append_function(ram, product.pieces[ram_items[k]].host_name, product.pieces[ram_items[k]].body);
        files[ram_unit_name(u)] = ram + "}  // namespace " + o.name_space + "\n";
    }
    const size_t count = size_t(o.units);
    const std::vector<std::vector<size_t>> shares = balance_units(sizes, count);
    std::vector<std::string> units(count, unit_head(product, o));
    for (size_t u = 0; u < count; ++u) {
        for (size_t k : shares[u]) {
            const size_t i = items[k];
            if (i < product.pieces.size()) append_function(units[u], product.pieces[i].host_name, product.pieces[i].body);
            else append_function(units[u], product.fragments[i - product.pieces.size()].host_name,
                                 product.fragments[i - product.pieces.size()].body);
        }
        files[unit_name(int(u))] = units[u] + "}  // namespace " + o.name_space + "\n";
    }

    std::string bios = unit_head(product, o) + kBiosFetch;
    for (const Piece& p : product.bios_pieces) append_function(bios, p.host_name, p.body);
    files["bios_unit.cpp"] = bios + "}  // namespace " + o.name_space + "\n";
    return files;
}

void write_product_files(const std::map<std::string, std::string>& files, const std::string& folder) {
    namespace fs = std::filesystem;
    std::error_code error;
    fs::create_directories(folder, error);
    if (error) throw InputError(folder + ": cannot create the output folder: " + error.message());
    // Every file is written aside first; only when all are written are they
    // renamed into place.
    std::vector<std::pair<fs::path, fs::path>> staged;
    const auto discard = [&] {
        for (const auto& [tmp, target] : staged) fs::remove(tmp, error);
    };
    try {
        for (const auto& [name, text] : files) {
            const fs::path target = fs::path(folder) / name;
            std::ifstream existing(target, std::ios::binary);
            if (existing) {
                std::ostringstream old;
                old << existing.rdbuf();
                if (old.str() == text) continue;
            }
            const fs::path tmp = target.string() + ".tmp";
            staged.push_back({tmp, target});
            std::ofstream out(tmp, std::ios::binary | std::ios::trunc);
            out << text;
            out.close();
            if (!out) throw InputError(tmp.string() + ": cannot write");
        }
    } catch (...) {
        discard();
        throw;
    }
    for (const auto& [tmp, target] : staged) {
        fs::rename(tmp, target, error);
        if (error) {
            discard();
            throw InputError(target.string() + ": cannot write: " + error.message());
        }
    }
}

}  // namespace translate
