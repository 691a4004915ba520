/*
 * Reads a line-based text of [[table]] headers and key = value lines into the lists of a GameData.
 * Lines gather into one open record, which is checked against the schema and converted only when
 * the next header or the end of the input closes it. Keys, duplicates and value types are checked
 * as each line is read, while required keys and rules about the values wait until the record is
 * complete. The first error throws an InputError that starts with the path, mostly followed by a
 * line number, so no partial result is returned.
 */
#include "translate/game_data.hpp"

#include <cctype>
#include <fstream>
#include <functional>
#include <map>
#include <sstream>

namespace translate {
namespace {

// The kind tells which member counts: text uses the string, and integers and booleans share the
// number, a boolean being 0 or 1.
struct Value {
    enum Kind { integer, boolean, text } kind = integer;
    uint64_t number = 0;
    std::string string;
};

// The header's line is kept for errors about the record as a whole, and each value's own line for
// errors about that value.
struct Record {
    std::string table;
    int line = 0;
    std::map<std::string, std::pair<Value, int>> values;  // key -> value, line
};

// Callers carry on as if the failed check had passed, for instance by indexing the text, so this
// must never return.
[[noreturn]] void fail(const std::string& path, int line, const std::string& reason) {
    throw InputError(path + ":" + std::to_string(line) + ": " + reason);
}

// Also strips the carriage return that a CRLF file leaves at the end of a line, since the file is
// read in binary mode. The casts are needed because isspace is undefined for negative char values.
std::string trim(const std::string& s) {
    size_t a = 0, b = s.size();
    while (a < b && std::isspace(static_cast<unsigned char>(s[a]))) ++a;
    while (b > a && std::isspace(static_cast<unsigned char>(s[b - 1]))) --b;
    return s.substr(a, b - a);
}

// A value and whatever follows it on the line (only a comment may).
Value parse_value(const std::string& text, const std::string& path, int line) {
    Value v;
    size_t at = 0;
    if (text.empty()) fail(path, line, "missing value");
    if (text[0] == '"') {
        v.kind = Value::text;
        for (at = 1; at < text.size() && text[at] != '"'; ++at) {
            char c = text[at];
            if (c == '\\') {
                if (++at >= text.size()) break;
                c = text[at];
                if (c != '"' && c != '\\') fail(path, line, std::string("unsupported escape \\") + c);
            }
            v.string.push_back(c);
        }
        if (at >= text.size()) fail(path, line, "unterminated string");
        ++at;
    } else if (text.compare(0, 4, "true") == 0 || text.compare(0, 5, "false") == 0) {
        // Only the prefix has been compared. A word such as "trueish" is rejected at the end, when
        // "ish" is found after the value.
        v.kind = Value::boolean;
        v.number = text[0] == 't';
        at = v.number ? 4 : 5;
    } else {
        int radix = 10;
        if (text.compare(0, 2, "0x") == 0 || text.compare(0, 2, "0X") == 0) {
            radix = 16;
            at = 2;
        }
        // Marks where the digits start, after any 0x, so that a bare "0x" is refused as not being
        // a value.
        const size_t digits = at;
        for (; at < text.size(); ++at) {
            const char c = text[at];
            if (c == '_') continue;
            int d = std::isdigit(static_cast<unsigned char>(c)) ? c - '0'
                    : (radix == 16 && std::isxdigit(static_cast<unsigned char>(c))) ? std::tolower(c) - 'a' + 10
                                                                                      : -1;
            if (d < 0) break;
            v.number = v.number * uint64_t(radix) + uint64_t(d);
            // Checked after every digit, so the number is at most 32 bits wide before the next
            // step and multiplying by 16 can't overflow the 64-bit sum.
            if (v.number > 0xFFFFFFFFull) fail(path, line, "value does not fit 32 bits");
        }
        if (at == digits) fail(path, line, "not a value: " + text);
    }
    const std::string rest = trim(text.substr(at));
    if (!rest.empty() && rest[0] != '#') fail(path, line, "unexpected text after the value: " + rest);
    return v;
}

// The fields of one record kind: key -> (value kind, required).
struct Field {
    Value::Kind kind;
    bool required;
};
// Adding a table here makes the parser accept its header and keys, but add_record needs a matching
// branch or the record is dropped silently.
const std::map<std::string, std::map<std::string, Field>>& schema() {
    static const std::map<std::string, std::map<std::string, Field>> tables = {
        {"function", {{"address", {Value::integer, true}}, {"thumb", {Value::boolean, false}},
                      {"name", {Value::text, false}}}},
        {"thumb_table", {{"base", {Value::integer, true}}, {"entry_size", {Value::integer, true}},
                         {"count", {Value::integer, true}}, {"anchor", {Value::integer, true}}}},
        {"exclude", {{"address", {Value::integer, true}}, {"reason", {Value::text, false}}}},
        {"ram_copy", {{"address", {Value::integer, true}}, {"image_offset", {Value::integer, true}},
                      {"size", {Value::integer, true}}, {"thumb", {Value::boolean, false}},
                      {"kind", {Value::text, true}}}},
        {"hooked", {{"address", {Value::integer, true}}, {"thumb", {Value::boolean, false}}}},
        {"override", {{"address", {Value::integer, true}}}},
    };
    return tables;
}

// An absent key reads as 0, and as false or an empty string in the two helpers below. Required
// keys have been checked by then, so this only happens for optional ones. The cast loses nothing,
// because parse_value refuses numbers above 32 bits.
uint32_t integer(const Record& r, const char* key) {
    auto it = r.values.find(key);
    return it == r.values.end() ? 0u : uint32_t(it->second.first.number);
}
bool boolean(const Record& r, const char* key) { return integer(r, key) != 0; }
std::string text(const Record& r, const char* key) {
    auto it = r.values.find(key);
    return it == r.values.end() ? std::string() : it->second.first.string;
}

// The required keys are checked first, because the helpers would otherwise turn a missing one into
// 0. The lookup in the schema can't fail, as the header was checked when the record was opened.
void add_record(GameData& data, const Record& r, const std::string& path) {
    const std::map<std::string, Field>& fields = schema().at(r.table);
    for (const auto& [key, field] : fields)
        if (field.required && !r.values.count(key))
            fail(path, r.line, "[[" + r.table + "]] needs \"" + key + "\"");
    if (r.table == "function") {
        // Bit 0 is cleared, so 0x08000101 is stored as 0x08000100. Whether the code is Thumb comes
        // from the "thumb" key alone, not from that bit.
        data.functions.push_back({integer(r, "address") & ~1u, boolean(r, "thumb"), text(r, "name")});
    } else if (r.table == "thumb_table") {
        ThumbTable t{integer(r, "base"), integer(r, "entry_size"), integer(r, "count"), integer(r, "anchor")};
        if (t.entry_size != 1 && t.entry_size != 2) fail(path, r.line, "entry_size must be 1 or 2");
        data.thumb_tables.push_back(t);
    } else if (r.table == "exclude") {
        data.exclusions.push_back({integer(r, "address") & ~1u, text(r, "reason")});
    } else if (r.table == "ram_copy") {
        RamCopy c{integer(r, "address"), integer(r, "image_offset"), integer(r, "size"), boolean(r, "thumb"),
                  RamCopyKind::fixed};
        const std::string kind = text(r, "kind");
        if (kind == "relocatable") c.kind = RamCopyKind::relocatable;
        else if (kind != "fixed") fail(path, r.values.at("kind").second, "kind must be \"fixed\" or \"relocatable\"");
        // The top byte selects the memory region: 0x02 is EWRAM and 0x03 is IWRAM.
        const uint32_t region = c.address >> 24;
        if (region != 2 && region != 3) fail(path, r.line, "a RAM copy must lie in EWRAM or IWRAM");
        // Thumb instructions are 2 bytes and ARM ones 4, so the masks are 1 and 3. A size of 6
        // passes for a Thumb copy and is refused for an ARM one.
        if (c.size == 0 || (c.address & (c.thumb ? 1u : 3u)) || (c.size & (c.thumb ? 1u : 3u)))
            fail(path, r.line, "a RAM copy needs a non-empty, instruction-aligned extent");
        data.ram_copies.push_back(c);
    } else if (r.table == "hooked") {
        data.hooked.push_back({integer(r, "address") & ~1u, boolean(r, "thumb")});
    } else if (r.table == "override") {
        data.override_pcs.push_back(integer(r, "address"));
    }
}

}  // namespace

GameData parse_game_data(const std::string& input, const std::string& path) {
    GameData data;
    std::istringstream lines(input);
    std::string raw;
    int line = 0;
    Record current;
    bool open = false;
    while (std::getline(lines, raw)) {
        // Counted before blank and comment lines are skipped, so that error messages match the
        // line numbers of the file.
        ++line;
        const std::string s = trim(raw);
        if (s.empty() || s[0] == '#') continue;
        if (s.compare(0, 2, "[[") == 0) {
            const size_t close = s.find("]]");
            if (close == std::string::npos) fail(path, line, "unterminated table header");
            const std::string rest = trim(s.substr(close + 2));
            if (!rest.empty() && rest[0] != '#') fail(path, line, "unexpected text after the table header");
            const std::string table = trim(s.substr(2, close - 2));
            if (!schema().count(table)) fail(path, line, "unknown table [[" + table + "]]");
            // A new header is what ends the previous record. It must be added before current is
            // overwritten on the next line.
            if (open) add_record(data, current, path);
            current = Record{table, line, {}};
            open = true;
            continue;
        }
        // The split is at the first equals sign, so a string value may contain more of them.
        const size_t eq = s.find('=');
        if (eq == std::string::npos) fail(path, line, "expected key = value");
        if (!open) fail(path, line, "a value outside any [[table]]");
        const std::string key = trim(s.substr(0, eq));
        const auto& fields = schema().at(current.table);
        auto field = fields.find(key);
        if (field == fields.end()) fail(path, line, "unknown key \"" + key + "\" in [[" + current.table + "]]");
        if (current.values.count(key)) fail(path, line, "\"" + key + "\" given twice");
        Value v = parse_value(trim(s.substr(eq + 1)), path, line);
        if (v.kind != field->second.kind) fail(path, line, "wrong type of value for \"" + key + "\"");
        current.values[key] = {v, line};
    }
    // No header follows the last record, so it is added here. Input without any record gives an
    // empty GameData.
    if (open) add_record(data, current, path);
    return data;
}

GameData read_game_data(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    if (!in) throw InputError(path + ": cannot read the game data");
    std::ostringstream text;
    text << in.rdbuf();
    return parse_game_data(text.str(), path);
}

}  // namespace translate
