/*
 * Checks how a mod option's stored text becomes a number, a tick or a choice label, and how a
 * typed number is committed. The first tests call the conversion functions directly with hand-made
 * options. The typing tests install a package with a 0 to 100 option in steps of 10, draw its row
 * frame by frame with simulated mouse and keys, and read the stored value back from the service.
 * Each simulated input needs a drawn frame before the next one.
 */
#include "launcher/ui/mod_option_row.hpp"

#include <gtest/gtest.h>

#include <cstring>

#include "mod_pages_fixture.hpp"

namespace {

using namespace tolvane;

// The fields not named here stay zero.
ModOptionInfo range(int64_t min, int64_t max, int64_t step) {
    ModOptionInfo o{};
    o.type = kModOptionInteger;
    o.min = min;
    o.max = max;
    o.step = step;
    return o;
}

// With min 3 and step 10, 57 lies 54 above min, which snaps to 50 and gives 53. The grid starts at
// min, so max may be out of reach: 100 becomes 93. A step of 0 does no snapping. In the full
// 64-bit case the distance from min does not fit a signed number.
TEST(ModOptionNumber, CommitClampsThenSnapsDownOntoTheGridFromMin) {
    struct Case {
        int64_t min, max, step, typed, committed;
    } cases[] = {
        {0, 100, 10, 57, 50},  {0, 100, 10, 250, 100}, {0, 100, 10, -5, 0},   {3, 100, 10, 57, 53},
        {3, 100, 10, 100, 93}, {0, 100, 0, 57, 57},    {-50, 50, 25, -26, -50}, {-50, 50, 25, 49, 25},
        {INT64_MIN, INT64_MAX, 2, INT64_MAX, INT64_MAX - 1},
    };
    for (const Case& c : cases)
        EXPECT_EQ(mod_option_commit_number(range(c.min, c.max, c.step), c.typed), c.committed)
            << c.min << ".." << c.max << " step " << c.step << " typed " << c.typed;
}

// Text is rejected as a whole, so "12abc" gives min and not 12, and so does a number too large for
// 64 bits. "-7" and "1000" do parse and are then clamped to 5 and 100.
TEST(ModOptionNumber, ValueTextThatIsNotAWholeNumberStartsFromMin) {
    const ModOptionInfo o = range(5, 100, 1);
    const std::pair<const char*, int64_t> cases[] = {
        {"", 5}, {"12abc", 5}, {"abc", 5}, {"99999999999999999999", 5}, {"42", 42}, {"-7", 5}, {"1000", 100},
    };
    for (const auto& [text, number] : cases) EXPECT_EQ(mod_option_number(o, text), number) << '"' << text << '"';
}

TEST(ModOptionNumber, SliderDecimalsFollowTheScale) {
    const std::pair<int64_t, const char*> cases[] = {{2, "%.1f"}, {10, "%.1f"},  {19, "%.1f"},
                                                     {20, "%.2f"}, {100, "%.2f"}, {1000, "%.3f"}};
    // There is at least one decimal; the second appears at 20 already, not first at 100.
    for (const auto& [scale, format] : cases) EXPECT_EQ(mod_slider_format(scale), format) << scale;
}

TEST(ModOptionRow, OnlyTrueTicksABoolean) {
    EXPECT_TRUE(mod_option_ticked("true"));
    for (const char* value : {"True", "1", "TRUE", "yes", "", "true "}) EXPECT_FALSE(mod_option_ticked(value)) << value;
}

TEST(ModOptionRow, ChoicePreviewIsTheLabelOfTheMatchingChoiceElseTheRawValue) {
    ModOptionInfo o{};
    o.type = kModOptionChoice;
    o.choice_count = 3;
    ModChoiceSource choices = [](int32_t i, ModOptionChoiceInfo* out) {
        const char* values[] = {"fast", "slow", "odd"};
        // The empty third label makes the preview fall back to the value "odd".
        const char* labels[] = {"Fast mode", "Slow mode", ""};
        if (i < 0 || i > 2) return false;
        std::strcpy(out->value, values[i]);
        std::strcpy(out->label, labels[i]);
        return true;
    };
    EXPECT_EQ(mod_choice_preview(o, choices, "slow"), "Slow mode");
    EXPECT_EQ(mod_choice_preview(o, choices, "odd"), "odd");
    EXPECT_EQ(mod_choice_preview(o, choices, "gone"), "gone");
    o.choice_count = 1;  // choices past the count are not walked
    EXPECT_EQ(mod_choice_preview(o, choices, "slow"), "slow");
}

// The integer row of a real feature, typed into with the keyboard.
class ModOptionTyping : public ::testing::Test, public launcher_test::ModPages {
protected:
    // Built before SetUp runs, which already writes to ImGui's IO.
    test_support::ImGuiFrame frame;
    ModFeatureInfo feature{};
    ModOptionInfo option{};

    void SetUp() override {
        add("pkg", "1.0", mods_test::feature("feat") + launcher_test::integer_option("feat", "level", 0, 100, 10, 20));
        ASSERT_TRUE(load());
        ASSERT_TRUE(table.get_feature(nullptr, 0, &feature));
        // Ties Enter to index 13 of KeysDown, the entry that type() sets.
        ImGui::GetIO().KeyMap[ImGuiKey_Enter] = 13;
        ImGui::GetIO().KeyMap[ImGuiKey_Backspace] = 8;
    }
    void draw() {
        // The option is read afresh for every frame, so the row shows a committed value at once,
        // and nothing of the previous read remains.
        std::memset(&option, 0, sizeof option);
        ASSERT_TRUE(table.get_option(nullptr, "pkg", "feat", 0, &option));
        // A fixed position and size keep the field under the mouse point that type() uses.
        ImGui::SetNextWindowPos(ImVec2(0, 0));
        ImGui::SetNextWindowSize(ImVec2(800, 400));
        ImGui::Begin("row");
        draw_mod_option_row(model.get(), &feature, &option);
        ImGui::End();
        frame.next();
    }
    // Clicks into the field (which selects its old text), types the text
    // frame by frame, then presses Enter. The field starts 260 units into
    // the window's first row.
    void type(const char* text) {
        ImGuiIO& io = ImGui::GetIO();
        const std::string before = option_value("pkg", "feat", 0);
        io.MousePos = ImVec2(300, 36);
        draw();
        // Press and release need a frame each, because ImGui samples the button once per frame and
        // would miss a click that begins and ends between two.
        io.MouseDown[0] = true;
        draw();
        io.MouseDown[0] = false;
        draw();
        for (const char* c = text; *c; ++c) {
            io.AddInputCharacter(static_cast<unsigned char>(*c));
            draw();
        }
        EXPECT_EQ(option_value("pkg", "feat", 0), before) << "typing alone commits nothing";
        io.KeysDown[13] = true;
        draw();
        // Enter is released again so that the next type() counts as a new key press.
        io.KeysDown[13] = false;
        draw();
    }
};

TEST_F(ModOptionTyping, LeavingTheFieldCommitsTheValueSnappedToTheStep) {
    type("57");
    EXPECT_EQ(option_value("pkg", "feat", 0), "50");
    // 250 is clamped to 100, which already lies on the grid; 57 above went down to 50.
    type("250");
    EXPECT_EQ(option_value("pkg", "feat", 0), "100");
    EXPECT_EQ(status(), "");
}

} // namespace
