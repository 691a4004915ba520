/*
 * Feeds small manifests to the parser and pins down which are accepted and the exact error text
 * for those that are not. Each table case is written to disk and parsed into a new record, so the
 * outcome depends on that text alone. Further tests look at the parsed fields, including those
 * left after a refusal, and at the option value check called without a parser. Most manifests are
 * joined from shared helper pieces, so the line numbers in the expected errors depend on how many
 * lines those pieces have.
 */
#include "mods/mod_manifest.hpp"

#include <gtest/gtest.h>

#include "mod_fixture.hpp"

namespace {

using namespace tolvane;
using namespace mods_test;

// One manifest and its expected outcome. The text is an owning string because most cases are
// joined at run time, while the error can stay a pointer to a literal.
struct ManifestCase {
    const char* what;
    std::string text;
    const char* error;  // null: accepted
};

TEST(ModManifest, RulesAndTheirTexts) {
    const std::string head = manifest_head("pkg", "1.0");
    const std::string base = head + feature("feat");
    // Left open on purpose: a case continues the same [[option]] table with type, min or default,
    // or adds choices to it. These 5 lines follow the 13 of base, so the next line is 19.
    const std::string opt = "\n[[option]]\nfeature = \"feat\"\nid = \"o\"\nlabel = \"Speed\"\n";
    const ManifestCase cases[] = {
        {"valid", base, nullptr},
        {"crlf lines", [&] {
             // Turns each "\n" of the valid manifest into "\r\n". The lambda is called on the spot
             // because the case needs a finished string, and the result must parse just like the
             // original.
             std::string t;
             for (char c : base) t += c == '\n' ? std::string("\r\n") : std::string(1, c);
             return t;
         }(), nullptr},
        {"empty file", "", "manifest is missing required package fields"},
        {"byte-order mark", "\xEF\xBB\xBF" + base, "invalid or unsupported manifest field '\xEF\xBB\xBF" "format_version' on line 1"},
        {"hash inside a name", head + "\n[[feature]]\nid = \"feat\"\nname = \"a # b\" # comment\n", nullptr},
        {"unquoted name", head + "\n[[feature]]\nid = \"feat\"\nname = unquoted\n",
         "invalid or unsupported manifest field 'name' on line 12"},
        {"single brackets", head + "[feature]\n", "invalid manifest line 9"},
        {"unknown section", head + "[[patch]]\n", "unsupported manifest section [[patch]]"},
        {"choice before option", head + "[[option.choice]]\n", "option.choice appears before option"},
        {"format 2", "format_version = 2\n", "invalid or unsupported manifest field 'format_version' on line 1"},
        {"upper-case sha1", manifest_head("pkg", "1.0", "0123456789ABCDEF0123456789abcdef01234567") + feature("feat"),
         "manifest has an invalid target"},
        {"duplicate feature", base + feature("feat"), "manifest has an invalid or duplicate feature"},
        {"choice without choices", base + opt + "type = \"choice\"\ndefault = \"a\"\n", "Speed has an unknown choice"},
        {"choice with a choice", base + opt + "type = \"choice\"\ndefault = \"a\"\n[[option.choice]]\nvalue = \"a\"\nlabel = \"A\"\n",
         nullptr},
        {"choice false default", base + opt + "type = \"choice\"\n[[option.choice]]\nvalue = \"false\"\nlabel = \"Off\"\n",
         nullptr},
        {"choice without label", base + opt + "type = \"choice\"\ndefault = \"a\"\n[[option.choice]]\nvalue = \"a\"\n",
         "choice option has no valid choices"},
        {"integer bare default", base + opt + "type = \"integer\"\nmin = 0\nmax = 10\nstep = 5\ndefault = 5\n", nullptr},
        {"integer default off step", base + opt + "type = \"integer\"\nmin = 0\nmax = 10\nstep = 5\ndefault = 3\n",
         "Speed is outside its allowed range"},
        {"integer without default", base + opt + "type = \"integer\"\nmin = 0\nmax = 10\n",
         "Speed is outside its allowed range"},
        {"boolean bare default", base + opt + "default = true\n", nullptr},
        {"extreme range", base + opt + "type = \"integer\"\nmin = -9223372036854775808\nmax = 9223372036854775807\n"
                                       "step = 3\ndefault = 9223372036854775807\n", nullptr},
        {"integer out of range", base + opt + "min = 9223372036854775808\n",
         "invalid or unsupported manifest field 'min' on line 19"},
        {"bad type", base + opt + "type = \"float\"\n", "invalid or unsupported manifest field 'type' on line 19"},
        {"plugin before its feature", head + plugin("feat", "x.y") + feature("feat"), "plugin has an invalid feature or id"},
        {"plugin with invalid id", base + plugin("feat", "X"), "plugin has an invalid feature or id"},
        {"plugin after feature", base + plugin("feat", "quelmarch.adaptive-view"), nullptr},
        {"asset without extension",
         base + "\n[[asset]]\nfeature = \"feat\"\nid = \"a\"\nname = \"A\"\nsha1 = \"" + kSha1 +
             "\"\nsize = 4\nextensions = []\npurpose = \"p\"\n",
         "manifest has an invalid or duplicate required asset"},
        {"asset trailing comma", base + "\n[[asset]]\nextensions = [\"bin\",]\n",
         "invalid or unsupported manifest field 'extensions' on line 16"},
        {"asset size 0", base + "\n[[asset]]\nsize = 0\n", "invalid or unsupported manifest field 'size' on line 16"},
        {"bad escape", "author = \"a\\q\"\n" + base, "invalid or unsupported manifest field 'author' on line 1"},
        {"escaped closing quote", "author = \"a\\\"\n" + base, "invalid or unsupported manifest field 'author' on line 1"},
        {"inner quote kept", "author = \"a\"b\"\n" + base, nullptr},
        {"cheat on a default feature", head + feature("feat", true) + "\n[[cheat]]\nfeature = \"feat\"\nformat = \"codebreaker\"\n",
         "cheat feature 'feat' must have default_enabled = false"},
        {"cheat of another format", base + "\n[[cheat]]\nfeature = \"feat\"\nformat = \"gameshark\"\n",
         "cheat has an unknown feature or unsupported format"},
        {"codebreaker codes", base + "\n[[cheat]]\nfeature = \"feat\"\nformat = \"codebreaker\"\ncodes = [\"32000000 0063\"]\n",
         nullptr},
        {"encrypted codebreaker code",
         base + "\n[[cheat]]\nfeature = \"feat\"\nformat = \"codebreaker\"\ncodes = [\"82000000 0001\", \"92000000 0063\"]\n",
         "cheat feature 'feat': CodeBreaker line 2: encrypted CodeBreaker codes are not supported; use the decrypted codes"},
        {"version of 31 bytes", manifest_head("pkg", std::string(31, '1')) + feature("feat"), nullptr},
        {"version of 32 bytes", manifest_head("pkg", std::string(32, '1')) + feature("feat"),
         "manifest version is longer than 31 bytes"},
    };
    const std::filesystem::path folder = test_support::fresh_test_folder("manifest");
    for (const ManifestCase& c : cases) {
        SCOPED_TRACE(c.what);
        // The same file is overwritten for each case, so the parser always sees one manifest and
        // the path is the same throughout.
        write_text(folder / "manifest.toml", c.text);
        // A refused parse can leave records behind, as the next test shows, so a shared manifest
        // could carry features from one case into another.
        ModPackageManifest manifest;
        std::string error;
        const bool ok = parse_mod_manifest(folder / "manifest.toml", manifest, &error);
        // Accepted cases print the parser's error if they fail. Refused ones compare the whole
        // text, so a refusal for another reason does not pass.
        if (!c.error) {
            EXPECT_TRUE(ok) << error;
        } else {
            EXPECT_FALSE(ok);
            EXPECT_EQ(error, c.error);
        }
    }
}

// Parsing and validation are separate steps: a manifest refused by validation still holds what was
// read, and the checks rely on that to inspect the records.
TEST(ModManifest, FieldsLandInTheirRecords) {
    const std::filesystem::path folder = test_support::fresh_test_folder("manifest");
    // Everything but the second extension is meant to pass, so the refusal comes from the asset.
    // The spaces inside the brackets and the comma inside the quotes test how the array is split.
    write_text(folder / "manifest.toml",
               manifest_head("pkg", "1.0") + feature("feat") + plugin("feat", "p.one") +
                   "\n[[option]]\nfeature = \"feat\"\nid = \"level\"\nlabel = \"Level\"\ntype = \"integer\"\n"
                   "min = -5\nmax = 5\ndefault = -5\n"
                   "\n[[asset]]\nfeature = \"feat\"\nid = \"art\"\nname = \"Art, \\\"big\\\"\"\nsha1 = \"" +
                   kSha1 + "\"\nsize = 16\nextensions = [ \"bin\" , \"a,b\" ]\npurpose = \"tiles\"\n");
    ModPackageManifest m;
    std::string error;
    // "a,b" is not an extension: the array parses, validation refuses it.
    EXPECT_FALSE(parse_mod_manifest(folder / "manifest.toml", m, &error));
    EXPECT_EQ(error, "manifest has an invalid or duplicate required asset");
    ASSERT_EQ(m.assets.size(), 1u);
    // Only commas outside quotes separate entries, so "a,b" stays one string, and the spaces
    // around the first entry are dropped.
    EXPECT_EQ(m.assets[0].extensions, (std::vector<std::string>{"bin", "a,b"}));
    EXPECT_EQ(m.assets[0].name, "Art, \"big\"");
    // The plugin was a section of its own but ends up in the list of the feature it names.
    EXPECT_EQ(m.features.at(0).plugins, std::vector<std::string>{"p.one"});
    EXPECT_EQ(m.features[0].group, "General");
    // The default is kept as text although the manifest gives a bare number, the same form in
    // which option values are passed to the check below.
    EXPECT_EQ(m.options.at(0).default_value, "-5");
    EXPECT_EQ(m.options[0].type, ModOptionType::integer);

    std::string missing_error;
    ModPackageManifest none;
    // A missing file is reported with its full path, which sets it apart from an existing but
    // empty file, whose error is about missing fields.
    EXPECT_FALSE(parse_mod_manifest(folder / "absent.toml", none, &missing_error));
    EXPECT_EQ(missing_error, "cannot open manifest: " + (folder / "absent.toml").string());
}

// Valid values lie within min and max and are a whole number of steps away from min. With 0, 10
// and 5 that leaves 0, 5 and 10: 3 is off the step, 15 and -5 are outside. A leading plus sign is
// allowed, while "x" and the empty text are not numbers. Each refusal gives the same text.
TEST(ModManifest, IntegerOptionValuesFollowMinMaxAndStep) {
    ModOption o;
    o.label = "Speed";
    o.type = ModOptionType::integer;
    o.min = 0;
    o.max = 10;
    o.step = 5;
    const std::pair<const char*, bool> cases[] = {{"0", true},  {"5", true},  {"10", true}, {"+5", true},
                                                  {"3", false}, {"15", false}, {"-5", false}, {"x", false}, {"", false}};
    for (const auto& [value, ok] : cases) {
        std::string error;
        EXPECT_EQ(mods_validate_option_value(o, value, &error), ok) << value;
        if (!ok) {
            EXPECT_EQ(error, "Speed is outside its allowed range");
        }
    }
    // A step of 0 is refused even for a value equal to min; a remainder by zero would be undefined
    // behaviour. The null error pointer shows that the text is optional.
    o.step = 0;
    EXPECT_FALSE(mods_validate_option_value(o, "0", nullptr));
}

} // namespace
