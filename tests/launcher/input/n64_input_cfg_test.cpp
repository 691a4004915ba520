// "input.cfg" of the Nintendo 64 profile and its binding labels.
#include "launcher/input/n64_input_cfg.hpp"

#include <gtest/gtest.h>

#include "launcher/input/binding_files.hpp"
#include "support/test_folder.hpp"

namespace {

namespace fs = std::filesystem;
using namespace tolvane;
using binding_files::put;
using binding_files::slurp;

// Checks how "input.cfg" lines turn into bindings and back, then the labels and the sibling
// "input.ini". A binding is a kind and a value, found by device, input and slot; kind 0 with value
// -1 means unbound. Loading starts from defaults that lines override, and a set or a reset writes
// the file again. The store is global, so what one test loads is still there for the next.
class N64InputCfg : public ::testing::Test {
protected:
    void SetUp() override {
        dir_ = test_support::fresh_test_folder("n64_input_cfg");
        file_ = dir_ / "input.cfg";
    }
    // Collects the two output values into one N64Binding so that a case can compare them together.
    N64Binding at(int device, int input, int slot) {
        N64Binding b;
        n64_input_cfg_get(file_.c_str(), device, input, slot, &b.kind, &b.value);
        return b;
    }
    fs::path dir_, file_;
};

TEST_F(N64InputCfg, LinesAndWhatTheySet) {
    put(file_,
        "# comment\n"
        "kb.A.0=key:4\n"
        "pad.Z.1=axis+:9\n"   // before its slot-0 line: lost
        "pad.Z.0=button:3\n"
        "KB.B.0=key:5\n"      // device in capitals
        "kb.start.0=key:5\n"  // input in lower case
        "kb.L.0=none\n"
        "kb.R.0=axis+:\n"
        "kb.C_UP.0=bogus:3\n"
        "kb.C_DOWN.2=key:3\n"
        "kb.START.1=joyaxis-:7\n"
        " kb.C_LEFT.0=key:9\n");
    n64_input_cfg_load(file_.c_str());
    // Expected values separate three outcomes. "none" unbinds, as for L. A line that does not
    // parse leaves the default: R without a number stays key 8, and the indented C_LEFT line stays
    // key 13 instead of 9. A slot-0 line also clears slot 1, so kb.A.1 ends unbound while kb.Z.1,
    // which has no line, keeps key 44.
    const struct {
        int device, input, slot;
        N64Binding b;
    } cases[] = {{0, 0, 0, {1, 4}},  {0, 0, 1, {0, -1}}, {1, 2, 0, {2, 3}},  {1, 2, 1, {0, -1}},
                 {0, 1, 0, {1, 29}}, {0, 3, 0, {1, 40}}, {0, 3, 1, {7, 7}},  {0, 8, 0, {0, -1}},
                 {0, 9, 0, {1, 8}},  {0, 10, 0, {1, 12}}, {0, 11, 0, {1, 14}}, {0, 12, 0, {1, 13}},
                 {0, 2, 1, {1, 44}}, {2, 0, 0, {0, -1}}};
    for (const auto& c : cases) {
        const N64Binding b = at(c.device, c.input, c.slot);
        EXPECT_EQ(b.kind, c.b.kind) << c.device << "." << c.input << "." << c.slot;
        EXPECT_EQ(b.value, c.b.value) << c.device << "." << c.input << "." << c.slot;
    }
}

TEST_F(N64InputCfg, WrittenFileKeepsAnUnboundSlotUnbound) {
    // Clearing the flag keeps bindings loaded by an earlier test from being taken as the current
    // ones.
    g_n64_input_cfg.loaded = false;
    n64_input_cfg_set(file_.c_str(), 0, 0, 0, 0, -1);
    const std::string text = slurp(file_);
    EXPECT_EQ(text.rfind("# Fallowmere input bindings - managed by the launcher's\n", 0), 0u);
    // The unbound slot has to be written out as "none". An input without a line reads as its
    // default, so leaving the line out would bring the key back at the next load.
    EXPECT_NE(text.find("\nkb.A.0=none\nkb.A.1=none\nkb.B.0=key:29\n"), std::string::npos) << text;
    EXPECT_NE(text.find("\npad.Z.0=axis+:4\npad.Z.1=axis+:5\n"), std::string::npos);
    EXPECT_EQ(text.find("\n\n"), std::string::npos) << "no empty lines";
    n64_input_cfg_load(file_.c_str());
    EXPECT_EQ(at(0, 0, 0).kind, 0) << "still unbound after the next read";
    n64_input_cfg_set(file_.c_str(), 1, 0, 0, 2, 7);
    // Resets device 0, the keyboard, and leaves device 1 alone, which still holds the button 7 set
    // just before.
    n64_input_cfg_reset_device(file_.c_str(), 0);
    EXPECT_EQ(at(0, 0, 0).kind, 1);
    EXPECT_EQ(at(1, 0, 0).value, 7) << "the controller device keeps its change";
}

TEST_F(N64InputCfg, Labels) {
    // The kind selects the wording and the value an entry within it. Values outside a list get a
    // general text: button 20 is "Button", axis 9 is "Axis+", and key 600 shows its number. Kind 0
    // and the unknown kind 9 both give a dash.
    const struct {
        int kind, value;
        const char* label;
    } cases[] = {{3, 4, "LT"},      {4, 1, "L-Stick Up"}, {2, 20, "Button"}, {2, 11, "D-Pad Up"},
                 {0, 0, "\xE2\x80\x94"}, {1, 4, "A"},   {1, 600, "Key 600"}, {5, 3, "Btn 3"},
                 {6, 2, "Axis 2+"},  {7, 2, "Axis 2-"},  {3, 9, "Axis+"},    {9, 0, "\xE2\x80\x94"}};
    for (const auto& c : cases) {
        char out[32];
        n64_binding_label(c.kind, c.value, out, sizeof out);
        EXPECT_STREQ(out, c.label) << c.kind << ":" << c.value;
    }
    char path[64];
    n64_input_ini_path("/games/n64/input.cfg", path, sizeof path);
    EXPECT_STREQ(path, "/games/n64/input.ini");
}

TEST_F(N64InputCfg, BindingSetRepairsTheDpadGroup) {
    const fs::path ini = dir_ / "input.ini";
    // dpad_up takes the default input of dpad_down, which is not listed and so still has it. The
    // clash makes the reload repair the group and rewrite the file.
    put(ini, "[mapping]\ndpad_up = dpdown\n");
    pad_binds_reload(&n64_pad_spec, ini.c_str());
    char label[32];
    pad_binds_binding_label(&n64_pad_spec, ini.c_str(), "", 4, label, sizeof label);
    EXPECT_STREQ(label, "dpup");
    EXPECT_EQ(slurp(ini).rfind("; velmora input mapping.", 0), 0u) << "nothing of the old file kept: the header";
    // stick_right was not in the old file; the rewrite fills in the missing rows from the
    // defaults.
    EXPECT_NE(slurp(ini).find("stick_right = leftx+\n"), std::string::npos);
}

} // namespace
