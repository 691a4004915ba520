// The emoji glyph cache: private code points that the font atlas holds
// (U+F0000 upward, or U+E000 upward where the atlas has 16-bit characters),
// at most 1,024 sequences, and text that stays text once the cache is full.
#include <gtest/gtest.h>

#include <imgui.h>

#include <cstdlib>
#include <cstring>
#include <functional>
#include <string>

#include "fake_netplay.hpp"
#include "hosted_model.hpp"
#include "imgui_frame.hpp"
#include "launcher/ui/automatch.hpp"
#include "launcher/ui/emoji.hpp"
#include "launcher/ui/launcher_fonts.hpp"
#include "launcher/ui/lobby_list.hpp"
#include "launcher/ui/main_window.hpp"
#include "launcher/ui/moderation_list.hpp"
#include "launcher/ui/moderation_menu.hpp"
#include "launcher/ui/netplay_dialogs.hpp"
#include "launcher/ui/netplay_footer.hpp"
#include "launcher/ui/netplay_identity.hpp"
#include "launcher/ui/netplay_landing.hpp"
#include "stand_in_emoji.hpp"

using namespace tolvane;

using launcher_test::bracketed;
using launcher_test::one_pixel;

namespace {

std::string utf8(uint32_t cp) {
    if (cp <= 0xFFFF) return {char(0xE0 | (cp >> 12)), char(0x80 | ((cp >> 6) & 0x3F)), char(0x80 | (cp & 0x3F))};
    return {char(0xF0 | (cp >> 18)), char(0x80 | ((cp >> 12) & 0x3F)), char(0x80 | ((cp >> 6) & 0x3F)),
            char(0x80 | (cp & 0x3F))};
}

struct GlyphCache : ::testing::Test {
    void SetUp() override {
        // Reset first, then install the callbacks, because the assignment replaces the renderer as
        // well.
        g_emoji_glyph_cache = EmojiGlyphCache{};
        g_emoji_glyph_cache.pixel_size = 16;
        g_emoji_glyph_cache.renderer.find_next = bracketed;
        g_emoji_glyph_cache.renderer.render = one_pixel;
    }
    void TearDown() override { g_emoji_glyph_cache = EmojiGlyphCache{}; }
    // Gives each number its own bracketed text, so a test can ask for as many distinct sequences
    // as it likes.
    static std::string sequence(int i) { return "[" + std::to_string(i) + "]"; }
};

} // namespace

TEST(GlyphAtlas, TheCacheTakesItsCodePointsFromTheRangeTheAtlasHolds) {
    EXPECT_EQ(emoji_first_code_point(0xFFFF), 0xE000u) << "16-bit characters: plane 0's private-use area";
    EXPECT_EQ(emoji_first_code_point(0x10FFFF), 0xF0000u);
    // The cache spans 1,024 points, so from U+F0000 it ends at 0xF0000 + 0x3FF = 0xF03FF. An atlas
    // that stops at 0xF03FE cannot hold the last one, and the whole range moves down to U+E000.
    EXPECT_EQ(emoji_first_code_point(0xF03FE), 0xE000u) << "one short of the cache's last point";
    EXPECT_EQ(emoji_first_code_point(0xF03FF), 0xF0000u);
    const uint32_t first = emoji_atlas_first_code_point();
    EXPECT_LE(first + kEmojiCacheEntries - 1, uint32_t(IM_UNICODE_CODEPOINT_MAX)) << "this build's atlas holds them all";
    EXPECT_EQ(EmojiGlyphCache{}.first_code_point, first);
}

TEST_F(GlyphCache, The1024thSequenceGetsTheLastCodePointAndThe1025thStaysText) {
    EmojiGlyphCache& c = g_emoji_glyph_cache;
    const uint32_t first = c.first_code_point;
    EXPECT_EQ(c.code_point_for(sequence(1)), first);
    // Sequences 2 to 1023 fill the places in between. Points follow the order of first use, so the
    // 1024th gets place 1023, which is 0x3FF.
    for (int i = 2; i < 1024; ++i) c.code_point_for(sequence(i));
    EXPECT_EQ(c.code_point_for(sequence(1024)), first + 0x3FF);
    // 0 means there is no code point. The refused sequence is not added either, so the entry count
    // stays at 1,024.
    EXPECT_EQ(c.code_point_for(sequence(1025)), 0u);
    EXPECT_EQ(c.entries.size(), 1024u);
    EXPECT_EQ(c.code_point_for(sequence(1)), first) << "a cached sequence keeps its code point";

    char out[64];
    // Mixes plain letters, a cached sequence and a refused one: only the cached one may change in
    // the encoded text.
    const std::string text = "a" + sequence(1024) + "b" + sequence(1025);
    emoji_encode_text(text.c_str(), out, sizeof out);
    EXPECT_EQ(std::string(out), "a" + utf8(first + 0x3FF) + "b" + sequence(1025));
    // Decoding can lengthen text, as a point of three or four bytes turns back into the six bytes
    // of "[1024]".
    char back[kEmojiDecodeSize];
    emoji_decode_text(out, back);
    EXPECT_EQ(std::string(back), text) << "decoding restores what encoding replaced";
}

TEST_F(GlyphCache, ACodePointThatDoesNotFitEndsTheText) {
    EmojiGlyphCache& c = g_emoji_glyph_cache;
    // Three or four bytes, depending on which range this build's atlas holds.
    const size_t point = utf8(c.first_code_point).size();
    char out[16];
    for (size_t room : {point, point + 1}) {  // "ab" + point needs room + terminator
        // Filled with a nonzero byte, so a missing terminator would show up as extra characters.
        std::memset(out, 0x55, sizeof out);
        emoji_encode_text("ab[x]cd", out, 2 + room);
        // With room for the point but not for the terminator, the text stops after "ab". The "cd"
        // would still fit, but it is not moved up into the gap, and no partial character is
        // written.
        if (room == point) EXPECT_STREQ(out, "ab");
        else EXPECT_EQ(std::string(out), "ab" + utf8(c.first_code_point));
    }
}

TEST_F(GlyphCache, ASequenceThatCannotBeRenderedStaysTextAndKeepsItsPlace) {
    EmojiGlyphCache& c = g_emoji_glyph_cache;
    const uint32_t first = c.first_code_point;
    // A renderer that fails. The sequence still takes the first place in the cache, which is why
    // "[y]" gets first + 1 below.
    c.renderer.render = [](const std::string&, int, int*, int*, std::vector<uint8_t>*) { return false; };
    EXPECT_EQ(c.code_point_for("[x]"), 0u);
    c.renderer.render = one_pixel;
    EXPECT_EQ(c.code_point_for("[y]"), first + 1);
    char back[kEmojiDecodeSize];
    // The first point belongs to "[x]" but was never given out, so in a text it can only be a
    // character of the text itself and must not turn into "[x]".
    emoji_decode_text(utf8(first).c_str(), back);
    EXPECT_EQ(std::string(back), utf8(first)) << "a point never handed out stays as it is";
    // The working renderer is back by now, so rendering at the new size succeeds and "[x]" gets
    // the place it has held all along.
    c.rerender(20);
    EXPECT_EQ(c.code_point_for("[x]"), first) << "a new size renders the entry again";
}

// The cached picture reaches the atlas as a glyph of its code point, so the
// text drawn after encoding shows it.
TEST_F(GlyphCache, ACachedPictureBecomesAnAtlasGlyphOfItsCodePoint) {
    EmojiGlyphCache& c = g_emoji_glyph_cache;
    // Gives a picture of 6 x 5 = 30 pixels in a single colour whose red, green and blue all
    // differ, so swapped channels would be noticed further down.
    c.renderer.render = [](const std::string&, int, int* w, int* h, std::vector<uint8_t>* pixels) {
        *w = 6, *h = 5;
        // The vector belongs to the caller; clearing it leaves exactly the 30 pixels.
        pixels->clear();
        for (int i = 0; i < 30; ++i) pixels->insert(pixels->end(), {0xFF, 0x20, 0x10, 0xFF});
        return true;
    };
    // Makes its own ImGui context, because the test builds the atlas itself, twice, and needs no
    // frame.
    ImGui::CreateContext();
    // Without a file name ImGui does not save window settings to disk.
    ImGui::GetIO().IniFilename = nullptr;
    const LauncherTheme theme = launcher_theme_for("gba");
    build_font_atlas(theme, 1, nullptr, nullptr, nullptr, nullptr);
    char out[32];
    emoji_encode_text("go [!]", out, sizeof out);
    const uint32_t cp = c.first_code_point;
    EXPECT_EQ(std::string(out), "go " + utf8(cp));
    // Encoding adds the picture to the cache only. The flag says the atlas is out of date, and the
    // next build takes the picture in and clears it.
    EXPECT_TRUE(c.atlas_dirty);
    build_font_atlas(theme, 1, nullptr, nullptr, nullptr, nullptr);
    EXPECT_FALSE(c.atlas_dirty);

    ImFontAtlas* atlas = ImGui::GetIO().Fonts;
    // The lookup without fallback returns null for a missing glyph; the ordinary one would return
    // a replacement and hide the failure.
    const ImFontGlyph* glyph = atlas->Fonts[0]->FindGlyphNoFallback(ImWchar(cp));
    ASSERT_NE(glyph, nullptr) << "the atlas left the code point out";
    // One pixel more than the picture's width of 6.
    EXPECT_FLOAT_EQ(glyph->AdvanceX, 7);
    unsigned char* pixels = nullptr;
    int w = 0, h = 0;
    atlas->GetTexDataAsRGBA32(&pixels, &w, &h);
    // U0 and V0 are fractions of the atlas size, so they are scaled to pixels first. The offset of
    // 2 lands inside the 6 x 5 picture, away from its edges.
    const int x = int(glyph->U0 * float(w) + 2), y = int(glyph->V0 * float(h) + 2);
    // Row times width plus column, at four bytes per RGBA pixel.
    const unsigned char* p = pixels + (size_t(y) * size_t(w) + size_t(x)) * 4;
    EXPECT_EQ(p[0], 0xFF);
    EXPECT_EQ(p[1], 0x20);
    EXPECT_EQ(p[2], 0x10) << "the picture's colour sits at the glyph";
    ImGui::DestroyContext();
}

namespace {

// A 260 x 260 sheet with only the flag of "DE" (row D, column E) painted.
uint8_t* de_sheet() {
    // calloc leaves each pixel fully transparent, so cells that are not painted count as missing
    // flags.
    uint8_t* p = static_cast<uint8_t*>(std::calloc(260 * 260, 4));
    // 260 pixels over 26 letters make cells of 10. D is letter 3 counted from 0, so its row covers
    // y 30 to 39; E is letter 4, so its column covers x 40 to 49.
    for (int y = 30; y < 40; ++y)
        for (int x = 40; x < 50; ++x) std::memset(p + (size_t(y) * 260 + size_t(x)) * 4, 0xFF, 4);
    return p;
}

} // namespace

TEST_F(GlyphCache, AFlagIsTheSheetsGlyphOrTheTwoLettersInBrackets) {
    EmojiGlyphCache& c = g_emoji_glyph_cache;
    c.renderer = emoji_glyph_renderer();  // the flag sheet draws the flag
    ASSERT_EQ(load_flag_sheet_pixels(de_sheet(), 260, 260), 1);
    struct Case {
        const char* code;
        int kind;
        std::string text;
    } cases[] = {
        {"DE", 2, utf8(c.first_code_point)},
        {"de", 2, utf8(c.first_code_point)},  // the same flag, the same glyph
        {"fr", 1, "[FR]"},                      // not on the sheet
        {"D1", 0, ""},
        {"DEU", 0, ""},
        {"D", 0, ""},
        {"", 0, ""},
        {nullptr, 0, ""},
    };
    for (const Case& k : cases) {
        char out[32];
        // The result tells what was written: 2 for a cached glyph, 1 for the letters in brackets,
        // 0 for an empty text when the code is not exactly two letters.
        EXPECT_EQ(flag_glyph_text(k.code, out), k.kind) << (k.code ? k.code : "(null)");
        EXPECT_EQ(std::string(out), k.text) << (k.code ? k.code : "(null)");
    }
    // "DE" and "de" share one entry, and the failed "fr" leaves none behind.
    EXPECT_EQ(c.entries.size(), 1u);
    EXPECT_EQ(c.entries[0].sequence, "\xF0\x9F\x87\xA9\xF0\x9F\x87\xAA") << "the regional indicators of D and E";
}

namespace {

// Names and labels of the netplay pages, each drawn by the code that shows it.
struct NetplayPlace {
    // Used in failure messages only.
    const char* place;
    const char* sequence;  // the emoji the drawn text holds
    // Runs once, after the model exists and before the ImGui frame starts.
    std::function<void(LauncherModel&, launcher_test::FakeNetplay&)> set_up;
    // Runs on each frame; first_frame is for things that must happen once, such as opening a
    // popup.
    std::function<void(LauncherModel*, const LauncherTheme&, bool first_frame)> draw;
};

// The record starts zeroed, so fields not set here are empty. The account id depends only on self,
// so two players with the same self value would share an id.
tolvane::NetplayOnlinePlayerRecord online_player(const char* name, int self) {
    tolvane::NetplayOnlinePlayerRecord r{};
    std::snprintf(r.name, sizeof r.name, "%s", name);
    std::snprintf(r.account_id, sizeof r.account_id, "acct-%s", self ? "me" : "other");
    std::snprintf(r.country, sizeof r.country, "zz");
    r.is_self = self;
    return r;
}
// Lives outside the test because the callbacks that read it capture nothing.
std::vector<tolvane::NetplayOnlinePlayerRecord> g_online;

} // namespace

// Every name and label that may hold emoji reaches the screen through the
// cache: drawing it gives its sequence a cache entry and a code point.
TEST_F(GlyphCache, NetplayNamesAndLabelsAreDrawnThroughIt) {
    // Each place has an emoji of its own, so a cache entry can be traced to the place that drew
    // it.
    const NetplayPlace places[] = {
        {"header name button", "\xF0\x9F\x98\x80",
         [](LauncherModel& m, launcher_test::FakeNetplay&) {
             std::snprintf(m.settings.player_name, sizeof m.settings.player_name, "Ana \xF0\x9F\x98\x80");
             m.netplay_pages.netplay_mode = 1;
             launcher_model_set_view(&m, kViewNetplay);
         },
         [](LauncherModel* m, const LauncherTheme& theme, bool) { draw_main_window(m, theme, 1100); }},
        {"landing sign-in name", "\xF0\x9F\x90\xB8",
         [](LauncherModel&, launcher_test::FakeNetplay& f) {
             f.sign_in_offered = 1;
             f.sign_in_state = 2;
             f.account_name = "Cy \xF0\x9F\x90\xB8";
         },
         [](LauncherModel* m, const LauncherTheme& theme, bool) { draw_netplay_landing(m, theme); }},
        {"player name dialog account", "\xF0\x9F\x8E\x89",
         [](LauncherModel& m, launcher_test::FakeNetplay& f) {
             f.sign_in_offered = 1;
             f.sign_in_state = 2;
             f.account_name = "Di \xF0\x9F\x8E\x89";
             open_player_name_editor(&m);
         },
         [](LauncherModel* m, const LauncherTheme& theme, bool) { draw_player_name_modal(m, theme); }},
        {"moderation list label", "\xF0\x9F\x90\x99",
         [](LauncherModel& m, launcher_test::FakeNetplay&) {
             load_moderation_list("");
             moderation_set("acct-ed", "Ed \xF0\x9F\x90\x99", kModerationIgnored);
             m.netplay_pages.moderation_list_open = 1;
         },
         [](LauncherModel* m, const LauncherTheme& theme, bool) { draw_moderation_dialog(m, theme); }},
        {"context menu title", "\xF0\x9F\xA6\x8A",
         [](LauncherModel& m, launcher_test::FakeNetplay&) { m.netplay_pages.netplay_mode = 2; },
         [](LauncherModel* m, const LauncherTheme& theme, bool first) {
             ImGui::TextUnformatted("Fa");
             // Opened on the first frame only; a popup stays open by itself, and opening it each
             // frame would start it anew. The id must be the one that draw_player_context_menu
             // uses.
             if (first) ImGui::OpenPopup("##player_menu");
             draw_player_context_menu(m, theme, "acct-fa", "Fa \xF0\x9F\xA6\x8A", nullptr);
         }},
        {"report target", "\xF0\x9F\x90\x9D",
         [](LauncherModel& m, launcher_test::FakeNetplay&) {
             std::snprintf(m.netplay_pages.report_target, sizeof m.netplay_pages.report_target, "Gu \xF0\x9F\x90\x9D");
             std::snprintf(m.netplay_pages.report_message_id, sizeof m.netplay_pages.report_message_id, "m-1");
             m.netplay_pages.report_open = 1;
         },
         [](LauncherModel* m, const LauncherTheme& theme, bool) { draw_report_modal(m, theme); }},
        {"players online", "\xF0\x9F\x8C\xB5",
         [](LauncherModel& m, launcher_test::FakeNetplay& f) {
             f.connected = 1;
             g_online = {online_player("Ho \xF0\x9F\x8C\xB5", 0), online_player("Me", 1)};
             f.table.online_count = [](void*) { return int32_t(g_online.size()); };
             f.table.get_online_player = [](void*, int32_t i, void* out) {
                 // Check the range before indexing; 0 reports that there is no such player.
                 if (i < 0 || size_t(i) >= g_online.size()) return 0;
                 // The output is an untyped pointer, so the record is copied as bytes and the
                 // receiver must expect the same record type.
                 std::memcpy(out, &g_online[size_t(i)], sizeof g_online[0]);
                 return 1;
             };
             m.netplay_pages.netplay_mode = 2;
             std::snprintf(m.settings.player_name, sizeof m.settings.player_name, "Me");
         },
         [](LauncherModel* m, const LauncherTheme& theme, bool) { draw_lobby_list_page(m, theme); }},
        {"match offer opponent", "\xF0\x9F\x90\xBC",
         [](LauncherModel&, launcher_test::FakeNetplay& f) {
             f.table.automatch_state = [](void*) { return int32_t(2); };
             f.table.get_match_offer = [](void*, void* out) {
                 // Zeroed before filling, so the bytes copied out below hold no leftovers in the
                 // fields that are not set.
                 NetplayMatchOfferRecord r{};
                 std::snprintf(r.opponent, sizeof r.opponent, "Ji \xF0\x9F\x90\xBC");
                 r.latency_ms = 40;
                 r.seconds_left = 9;
                 std::memcpy(out, &r, sizeof r);
                 return int32_t(1);
             };
         },
         [](LauncherModel* m, const LauncherTheme& theme, bool) { draw_automatch_modals(m, theme); }},
        {"automatch label", "\xE2\x9A\xA1",
         [](LauncherModel& m, launcher_test::FakeNetplay& f) {
             // Nothing in this set-up contains the emoji. It has to come from the label that the
             // footer draws when automatch is offered.
             f.table.automatch_offered = [](void*) { return int32_t(1); };
             m.netplay_pages.netplay_mode = 2;
         },
         [](LauncherModel* m, const LauncherTheme& theme, bool) { draw_netplay_footer(m, theme, 8, 8, 1000); }},
    };
    launcher_test::WorkingFolder folder("glyph_cache_names");
    const LauncherTheme theme = launcher_theme_for("gba");
    for (const NetplayPlace& p : places) {
        // Clear both together: index maps a sequence to its position in entries, so clearing one
        // alone would leave positions that point nowhere.
        g_emoji_glyph_cache.entries.clear();
        g_emoji_glyph_cache.index.clear();
        g_emoji_glyph_cache.renderer.find_next = emoji_glyph_renderer().find_next;
        launcher_test::FakeNetplay fake;
        // The model is given the fake's table, so the fake is declared first and is destroyed
        // after the model.
        auto model = launcher_test::hosted_model(&fake.table);
        p.set_up(*model, fake);
        {
            // Bound to the inner block, so the ImGui frame ends before the model and the fake are
            // destroyed.
            test_support::ImGuiFrame frame;
            // Several frames, since ImGui popups and modals may need more than one before their
            // content is drawn.
            for (int i = 0; i < 3; ++i) {
                ImGui::SetNextWindowPos(ImVec2(0, 0));
                ImGui::SetNextWindowSize(ImVec2(1100, 880));
                ImGui::Begin("page");
                p.draw(model.get(), theme, i == 0);
                ImGui::End();
                frame.next();
            }
        }
        const auto found = g_emoji_glyph_cache.index.find(p.sequence);
        // Has to stop the test here, because the next line uses the iterator.
        ASSERT_NE(found, g_emoji_glyph_cache.index.end()) << p.place << " drew its text without the cache";
        // An entry exists even when its picture could not be rendered, so finding it is not
        // enough: the flag shows that a code point really went into the text.
        EXPECT_TRUE(g_emoji_glyph_cache.entries[found->second].handed_out) << p.place;
    }
}
