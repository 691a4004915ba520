// Randomised scenes through the line compositors. Each scene mixes the
// features a line can have (every display mode, windows, colour effects,
// sprites of every kind, identity and rotated bitmaps, a replacement image)
// and each is composed line by line. The recorded digests pin today's pixels
// of every path; the comparison pins the shortcuts to the full pipeline.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "support/video_scene.hpp"
#include "video/extended_compositor.hpp"
#include "video/ppu.hpp"
#include "video/view_policy.hpp"

namespace {

using video_test::VideoScene;

struct RandomScene {
    VideoScene s;
    uint16_t dispcnt = 0;
    std::vector<uint16_t> replacement; // empty: none
    bool has_policy = false;           // a sprite view policy moving, scaling or hiding sprites
    gba::ObjViewPolicy policy{};
};

// A valid sprite view policy without a background box.
gba::ObjViewPolicy random_policy(std::mt19937& rng) {
    gba::ObjViewPolicy p{};
    p.kind = 9;
    p.center_x = int16_t(rng() % 240);
    p.center_y = int16_t(rng() % 160);
    p.dest_x = int16_t(rng() % 300 - 30);
    p.dest_y = int16_t(rng() % 200 - 20);
    p.half_width = uint16_t(rng() % 120);
    p.half_height = uint16_t(rng() % 80);
    p.flags = (rng() & 0x3E) | 0x04;
    p.range1_first = uint16_t(rng() % 512);
    p.range1_count = uint16_t(1 + rng() % 512);
    p.range2_first = uint16_t(rng() % 960);
    p.range2_count = uint16_t(rng() % 64);
    p.scale = uint16_t(rng() % 2 ? 0 : 128 + rng() % 129);
    p.keep_mask[0] = (uint64_t(rng()) << 32) | rng();
    p.keep_mask[1] = (uint64_t(rng()) << 32) | rng();
    return p;
}

constexpr uint32_t kPolicySeeds = 64; // seeds from here on may carry a sprite view policy

// Plain scenes (about half) keep windows, effects and sprites off so the
// shortest paths are taken; the others switch each feature on at random.
RandomScene random_scene(uint32_t seed) {
    std::mt19937 rng(seed);
    auto bits = [&](uint32_t n) { return uint32_t(rng()) & ((1u << n) - 1); };
    auto chance = [&](uint32_t in) { return rng() % in == 0; };
    RandomScene r;
    VideoScene& s = r.s;
    for (uint16_t& c : s.palette) c = uint16_t(chance(8) ? rng() : rng() & 0x7FFF);
    // VRAM with plenty of transparent texels: zero bytes and zero nibbles.
    for (uint8_t& b : s.vram) {
        const uint32_t v = rng();
        b = uint8_t(v % 4 == 0 ? 0 : v % 4 == 1 ? (v >> 8) & 0xF0 : v >> 8);
    }
    for (uint32_t n = 0; n < 128; ++n) {
        uint16_t attr0 = uint16_t(rng()), attr1 = uint16_t(rng()), attr2 = uint16_t(rng());
        if (chance(2)) attr0 = uint16_t((attr0 & ~0x0300u) | 0x0200); // mostly hidden, not all
        s.sprite(n, attr0, attr1, attr2);
    }
    for (uint32_t g = 0; g < 32; ++g)
        s.sprite_affine(g, int16_t(rng()), int16_t(rng() % 512 - 256), int16_t(rng() % 512 - 256),
                        int16_t(rng()));
    const bool plain = chance(2);
    const uint32_t mode = chance(4) ? bits(3) : rng() % 6;
    uint16_t dispcnt = uint16_t(mode | (bits(4) << 8) | (chance(2) ? 0x10 : 0) | (chance(2) ? 0x40 : 0));
    if (chance(40)) dispcnt |= 0x80;
    for (uint32_t bg = 0; bg < 4; ++bg) {
        s.reg16(0x08 + 2 * bg, uint16_t(rng()) & 0xFFBF);
        s.scroll(bg, uint16_t(bits(9)), uint16_t(bits(9)));
    }
    for (uint32_t bg = 2; bg < 4; ++bg) {
        // The identity matrix with any start point, or any matrix.
        const int32_t x = int32_t(rng() % 0x20000) - 0x8000, y = int32_t(rng() % 0x20000) - 0x8000;
        if (chance(2)) s.affine(bg, 256, int16_t(bits(9) - 256), 0, int16_t(256), x, y);
        else s.affine(bg, int16_t(rng()), int16_t(rng()), int16_t(rng()), int16_t(rng()), x, y);
    }
    if (plain) {
        dispcnt &= 0x0FFF;
        // No effect, brighten or darken, alpha blending between backgrounds,
        // or alpha blending without first or without second targets.
        const uint32_t mode = rng() % 4;
        uint16_t bldcnt = uint16_t((rng() & 0x3F3F) | (mode << 6));
        if (mode == 1 && chance(2)) bldcnt &= chance(2) ? 0xFFC0 : 0x00FF;
        s.reg16(0x50, chance(6) ? 0 : bldcnt);
        s.reg16(0x52, uint16_t(rng()));
        s.reg16(0x54, uint16_t(chance(2) ? rng() : bits(5)));
        if (chance(3)) dispcnt |= 0x1000; // OBJ on, every sprite hidden or off the line
        if (dispcnt & 0x1000) {
            for (uint32_t n = 0; n < 128; ++n) {
                if (chance(2)) s.sprite(n, 0x0200, 0, 0);
                else s.sprite(n, uint16_t(0x00A0 + bits(4)), uint16_t(rng()), uint16_t(rng())); // below line 159
            }
        }
    } else {
        dispcnt |= uint16_t(bits(4) << 12);
        for (uint32_t off = 0x40; off < 0x56; off += 2) s.reg16(off, uint16_t(rng()));
        if (chance(10)) {
            r.replacement.resize(240 * 160);
            for (uint16_t& c : r.replacement) c = uint16_t(rng());
        }
    }
    r.dispcnt = dispcnt;
    // Drawn after every other choice so the earlier seeds keep their scenes.
    if (seed >= kPolicySeeds && chance(2)) {
        r.has_policy = true;
        r.policy = random_policy(rng);
    }
    return r;
}

uint64_t fnv1a(const std::vector<uint8_t>& bytes) {
    uint64_t h = 0xcbf29ce484222325ull;
    for (uint8_t b : bytes) h = (h ^ b) * 0x100000001b3ull;
    return h;
}

struct Compositors : ::testing::Test {
    void SetUp() override {
        gba::ppu_reset_view_hooks();
        gba::ppu_clear_view_policies();
    }
    void TearDown() override {
        gba::ppu_reset_view_hooks();
        gba::ppu_clear_view_policies();
    }
};

std::vector<uint8_t> native_frame(const RandomScene& r) {
    gba::ppu_set_replacement_image(r.replacement.empty() ? nullptr : r.replacement.data());
    std::vector<uint8_t> frame(240 * 160 * 3, 0);
    for (int line = 0; line < 160; ++line)
        gba::ppu_compose_line(frame.data(), line, r.dispcnt, r.s.io.data(), r.s.vram.data(), r.s.oam.data(),
                              r.s.palette.data());
    gba::ppu_set_replacement_image(nullptr);
    return frame;
}

// A 300 x 176 view: 24 columns left, 36 right, 8 lines above and below,
// margins from the tile maps (ignoring the windows when `authentic`).
std::vector<uint8_t> extended_frame(const RandomScene& r, bool authentic) {
    const uint32_t width = 300, left = 24, top = 8;
    gba::g_ppu_authentic_margins = authentic;
    std::vector<uint8_t> frame(size_t(width) * 176 * 3, 0);
    for (int line = -int(top); line < 168; ++line)
        gba::ppu_compose_line_extended(frame.data(), line, r.dispcnt, r.s.io.data(), r.s.vram.data(),
                                       r.s.oam.data(), r.s.palette.data(), width, left, top, nullptr, nullptr);
    gba::g_ppu_authentic_margins = 0;
    return frame;
}

constexpr uint32_t kScenes = 64;

// Digests of the frames each seed gives: native, then extended.
constexpr uint64_t kDigests[kScenes][2] = {
    {0x39a4ff24709a8071ull, 0x33a911a210e29e91ull},
    {0x6b3044f1059df525ull, 0x0192db1b0b0afafeull},
    {0x781f8526786cfa41ull, 0x14378ed29bdfe715ull},
    {0x7dc6e524f18ad478ull, 0x8380688f80f6302bull},
    {0x95cfcbb4253c0325ull, 0xc5aa970819d2c025ull},
    {0x858d0eb403dfc80aull, 0x8fdde8f50c225516ull},
    {0xcc74835bec29ab6eull, 0xca4f2679fc3d8f58ull},
    {0x5f81c857f7baf256ull, 0x6114c7986ae48e59ull},
    {0xae96cf1a96f27361ull, 0xbf35751cb394e1a9ull},
    {0xe39b31bd4ef59d25ull, 0xc2ca2120a53197a5ull},
    {0xe39b31bd4ef59d25ull, 0xc2ca2120a53197a5ull},
    {0x48366bb5848c547full, 0xea70a815735c9a44ull},
    {0x68fb49d0c9793608ull, 0x4c1919964986c16cull},
    {0xf5d7316e56b0af25ull, 0x05e85924254b1725ull},
    {0xe39b31bd4ef59d25ull, 0xc2ca2120a53197a5ull},
    {0x101297c6d1d13685ull, 0xce77f3bd6b3353bbull},
    {0x2d9ab45bcfc84b25ull, 0x4dceaced56291a25ull},
    {0x4d744ae36a207d19ull, 0x22160f8b106c8255ull},
    {0xb28114dc91bc2925ull, 0x58e396df92710ba5ull},
    {0xb69e5b79a64628bcull, 0xd6cc36c9e4aea33cull},
    {0xa34622ca0f6f6525ull, 0x368eae424ca466a5ull},
    {0x97d41a5bc80150d6ull, 0x4f3e105e52d1392cull},
    {0x9c32bfc7b100cd25ull, 0xb8b6868692abf2a5ull},
    {0xc262edb06865990eull, 0xd83d5776afa921f5ull},
    {0xf9b998c80d4f41b8ull, 0x557e5395214cf3a0ull},
    {0xfde95589e820c925ull, 0xc5e1c65e827acfa5ull},
    {0xe39b31bd4ef59d25ull, 0xc2ca2120a53197a5ull},
    {0x0b3d910814dc919dull, 0x72fb2cca69f20830ull},
    {0x6ff1f137a021c525ull, 0x696b7ba4b1333fa5ull},
    {0x4a37f9f5ee356925ull, 0x73ec760fdba7aba5ull},
    {0x28e997831f970f09ull, 0x3553ddcb136b7a86ull},
    {0x147e9574f27b2b25ull, 0x3a32a13da900b225ull},
    {0xecd5a2c4ebf430f7ull, 0x9e451e943686ef5aull},
    {0x6abcb517a4a58f25ull, 0xbaeda51387ad2f25ull},
    {0x5d0240fb6742865bull, 0xda029244e9e519e8ull},
    {0x8c2cca82b2b32698ull, 0xca36163c35a5c6fcull},
    {0xb2bd8268f3cb29bcull, 0xd18cc74b74d64026ull},
    {0x8460368c289521b8ull, 0xc33a71bcc65564a0ull},
    {0x5165e1092bbf0d83ull, 0x026acaa26e5d5e1bull},
    {0x3578869642de3c16ull, 0xfc460da918f2e825ull},
    {0xa72343c133a4bb25ull, 0x37225aee55e4a625ull},
    {0x857c5ae6e851e525ull, 0x352a4728c42d39a5ull},
    {0x337fb75146b69b25ull, 0x73ae50e3b674fe25ull},
    {0xdbe2b9a52da053d9ull, 0xb587f33858c95e59ull},
    {0x276510de0983c525ull, 0x4a54c77fc28032a5ull},
    {0x0bc714434474dd25ull, 0xd10e8a172b79f4a5ull},
    {0xaffe800f6f586325ull, 0x7e3ca0d6f3a83825ull},
    {0x07b8f248f89be37cull, 0x591c011adacf5c7cull},
    {0xe39b31bd4ef59d25ull, 0xc2ca2120a53197a5ull},
    {0x26a6589520fa833cull, 0x50d73cd0644e2b4cull},
    {0x80931f8ce0bdb92eull, 0xf99020d745ed82e4ull},
    {0x835796d155267b25ull, 0x9bd5d1c1dc8ad625ull},
    {0x5176f82bfad94a11ull, 0x9cb89d92f22f77f0ull},
    {0x0cc346f8e2374925ull, 0x6f0e655e79964ba5ull},
    {0x61db759082cc0325ull, 0x65f62fbf3cc6c025ull},
    {0x97d5c879ebd16951ull, 0x4c4ac71c4e49a390ull}, // opaque sprites as first targets
    {0x55587c278ec7cf25ull, 0x680be0f13ff80540ull},
    {0xdc073f84dae1190aull, 0x0a7d1f3de473ab20ull},
    {0x95ab782867ba1925ull, 0x17f2103dc349b3a5ull},
    {0xf898b0e3d020f523ull, 0x49bb759f18b749fbull},
    {0x0b94d2232cb9cb25ull, 0xe86ac400e526fa25ull},
    {0xa92cd7d4f1b0c5e7ull, 0x1b1f6510e812f867ull},
    {0x2266d1fcf824088cull, 0x78836cbdca7a6ca5ull},
    {0x1a573ab155d14b25ull, 0x7e86097192945a25ull},
};

TEST_F(Compositors, RandomScenesGiveTheRecordedFrames) {
    for (uint32_t seed = 0; seed < kScenes; ++seed) {
        const RandomScene r = random_scene(seed);
        const uint64_t native = fnv1a(native_frame(r)), extended = fnv1a(extended_frame(r, seed & 1));
        EXPECT_EQ(native, kDigests[seed][0]) << "seed " << seed << " dispcnt " << std::hex << r.dispcnt;
        EXPECT_EQ(extended, kDigests[seed][1]) << "seed " << seed << " dispcnt " << std::hex << r.dispcnt;
        if (native != kDigests[seed][0] || extended != kDigests[seed][1])
            std::printf("    {0x%016llxull, 0x%016llxull},\n", (unsigned long long)native,
                        (unsigned long long)extended);
    }
}

// Composes every line of the scene by ppu_compose_line and through every
// stage: "" when they agree, else where they first differ.
std::string shorter_paths_disagree(const RandomScene& r, uint32_t seed) {
    gba::ppu_set_replacement_image(r.replacement.empty() ? nullptr : r.replacement.data());
    gba::ppu_set_obj_view_policy(r.has_policy ? &r.policy : nullptr);
    std::string where;
    if (r.has_policy != (gba::valid_obj_view_policy() != nullptr)) where = "policy not valid";
    std::vector<uint8_t> fast(240 * 160 * 3, 0), full(240 * 160 * 3, 0);
    for (int line = 0; line < 160 && where.empty(); ++line) {
        gba::ppu_compose_line(fast.data(), line, r.dispcnt, r.s.io.data(), r.s.vram.data(), r.s.oam.data(),
                              r.s.palette.data());
        gba::ppu_compose_line_generic(full.data(), line, r.dispcnt, r.s.io.data(), r.s.vram.data(), r.s.oam.data(),
                                      r.s.palette.data());
        if (std::memcmp(fast.data() + line * 720, full.data() + line * 720, 720) != 0) {
            char text[96];
            std::snprintf(text, sizeof text, "seed %u line %d dispcnt %x", seed, line, r.dispcnt);
            where = text;
        }
    }
    gba::ppu_clear_view_policies();
    return where;
}

TEST_F(Compositors, ShorterPathsAgreeWithEveryStage) {
    // Plain scenes take the plain-line path on most lines, the others on a
    // few (no sprite on the line, no window active) or none; the rest go
    // through the row words unless a replacement image is set.
    for (uint32_t seed = 0; seed < 3 * kScenes; ++seed) ASSERT_EQ(shorter_paths_disagree(random_scene(seed), seed), "");
}

// Windows whose regions agree on the enabled layers and allow effects
// select nothing; a region that differs in one layer, or a shared value
// without effects, keeps them. Every window on at random, OBJ window sprites
// among the sprites.
TEST_F(Compositors, ShorterPathsAgreeWhereTheWindowsAgree) {
    for (uint32_t seed = 0; seed < 2 * kScenes; ++seed) {
        RandomScene r = random_scene(seed);
        std::mt19937 rng(seed ^ 0x5EED);
        r.dispcnt = uint16_t((r.dispcnt & 0x1FFF) | ((rng() & 7) << 13) | 0x1000);
        const uint32_t enabled = ((r.dispcnt >> 8) & 0x1F) | 0x20;
        // Mostly every layer with effects; now and then one layer hidden, or no effects.
        uint32_t shared = 0x3F;
        if (rng() % 3 == 0) shared &= ~(1u << (rng() % 5));
        if (rng() % 4 == 0) shared &= ~0x20u;
        auto region = [&] { return (shared & enabled) | (rng() & ~enabled & 0x3F); };
        uint32_t in0 = region(), in1 = region(), out = region(), obj = region();
        if (seed % 2) {
            // One region differs in one enabled layer or in the effects bit,
            // over windows that surely cross the line.
            r.s.reg16(0x40, 0x2878); // WIN0 x 40..119
            r.s.reg16(0x42, 0x64C8); // WIN1 x 100..199
            r.s.reg16(0x44, 0x148C); // lines 20..139
            r.s.reg16(0x46, 0x00A0); // lines 0..159
            r.s.sprite(0, 0x0828, 0xC03C, 600); // a 64 x 64 OBJ window sprite at (60, 40)
            uint32_t bits[6], count = 0;
            for (uint32_t b = 0; b < 6; ++b)
                if ((enabled >> b) & 1) bits[count++] = 1u << b;
            uint32_t* which[] = {&in0, &in1, &out, &obj};
            *which[(seed / 2) % 4] ^= bits[rng() % count];
        }
        r.s.reg16(0x48, uint16_t(in0 | (in1 << 8)));
        r.s.reg16(0x4A, uint16_t(out | (obj << 8)));
        ASSERT_EQ(shorter_paths_disagree(r, seed), "") << std::hex << "regions " << in0 << " " << in1 << " " << out
                                                       << " " << obj;
    }
}

// Bitmaps with the identity matrix from the origin, so that a row of the
// bitmap spans the whole line, either page; every other one drawn in runs
// of one colour, as a game fills its shapes and its background.
TEST_F(Compositors, ShorterPathsAgreeOnBitmapsFromTheOrigin) {
    for (uint32_t seed = 0; seed < kScenes; ++seed) {
        RandomScene r = random_scene(seed);
        std::mt19937 rng(seed ^ 0xB17B);
        r.dispcnt = uint16_t((r.dispcnt & ~0x0097u) | (3 + rng() % 3) | 0x0400 | (rng() % 2 ? 0x10 : 0));
        r.s.affine(2, 256, 0, 0, 256, 0, int32_t(rng() % 4 ? 0 : rng() % 0x8000));
        if (seed % 2) {
            for (uint32_t at = 0; at < 0x14000;) {
                const uint32_t run = 1 + rng() % 24;
                const uint8_t value = uint8_t(rng() % 3 ? rng() : 0);
                for (uint32_t end = std::min<uint32_t>(at + run, 0x14000); at < end; ++at) r.s.vram[at] = value;
            }
        }
        ASSERT_EQ(shorter_paths_disagree(r, seed), "");
    }
}

// Brightening or darkening with a single first target, one background, the
// sprites or the backdrop: a line fades only where that layer shows.
TEST_F(Compositors, ShorterPathsAgreeWhereOneLayerFades) {
    for (uint32_t seed = 0; seed < kScenes; ++seed) {
        RandomScene r = random_scene(seed);
        std::mt19937 rng(seed ^ 0xFADE);
        const uint32_t target = rng() % 6, mode = 2 + rng() % 2;
        r.s.reg16(0x50, uint16_t((1u << target) | (mode << 6) | (rng() & 0x3F00)));
        r.s.reg16(0x54, uint16_t(1 + rng() % 16));
        ASSERT_EQ(shorter_paths_disagree(r, seed), "") << "first target " << target;
    }
}

// Sprites no farther than the nearest background, without windows: the
// line is the plain one with the sprites over it, whatever the effects (now
// and then a semi-transparent sprite or one behind a background, which the
// shorter path must leave to the row words).
TEST_F(Compositors, ShorterPathsAgreeWhereSpritesAreInFront) {
    for (uint32_t seed = 0; seed < 2 * kScenes; ++seed) {
        RandomScene r = random_scene(seed);
        std::mt19937 rng(seed ^ 0x0B1F);
        r.dispcnt = uint16_t((r.dispcnt & 0x0FFF) | 0x1000);
        uint32_t nearest = 3;
        for (uint32_t bg = 0; bg < 4; ++bg) nearest = std::min<uint32_t>(nearest, r.s.io[0x08 + 2 * bg] & 3);
        for (uint32_t n = 0; n < 128; ++n) {
            uint16_t attr0 = r.s.oam[8 * n] | (r.s.oam[8 * n + 1] << 8);
            uint16_t attr2 = r.s.oam[8 * n + 4] | (r.s.oam[8 * n + 5] << 8);
            if (rng() % 64) attr0 &= 0xF3FF; // mostly normal sprites
            if (rng() % 64) attr2 = uint16_t((attr2 & 0xF3FF) | ((rng() % (nearest + 1)) << 10));
            r.s.sprite(n, attr0, uint16_t(r.s.oam[8 * n + 2] | (r.s.oam[8 * n + 3] << 8)), attr2);
        }
        const uint32_t mode = rng() % 4;
        r.s.reg16(0x50, uint16_t((rng() & 0x3F3F) | (mode << 6)));
        r.s.reg16(0x54, uint16_t(rng() % 17));
        ASSERT_EQ(shorter_paths_disagree(r, seed), "");
    }
}

// Affine sprites whose matrix steps one texel a column along a texel row
// (PA 256, PC 0) are drawn a tile row at a time where the whole row lies in
// the box: the identity, rows sheared sideways (PB) or stretched (PD), at
// their own size or doubled, some far enough to leave the box.
TEST_F(Compositors, ShorterPathsAgreeOnAffineSpritesOfPlainRows) {
    for (uint32_t seed = 0; seed < 2 * kScenes; ++seed) {
        RandomScene r = random_scene(seed);
        if (r.dispcnt & 0x80) continue;
        std::mt19937 rng(seed ^ 0xAFF1);
        r.dispcnt |= 0x1000;
        for (uint32_t g = 0; g < 32; ++g) {
            const uint32_t kind = rng() % 4;
            const int16_t pb = kind == 0 ? 0 : int16_t(rng() % (kind == 3 ? 2048 : 96) - (kind == 3 ? 1024 : 48));
            const int16_t pd = kind < 2 ? 256 : int16_t(rng() % 512 - 128);
            r.s.sprite_affine(g, 256, pb, 0, pd);
        }
        for (uint32_t n = 0; n < 128; n += 1 + rng() % 3) {
            // Affine, at their own size or doubled, any mode but the window.
            const uint16_t attr0 = uint16_t((rng() & 0xE0FF) | 0x0100 | (rng() % 2 ? 0x0200 : 0) | ((rng() % 2) << 10));
            r.s.sprite(n, attr0, uint16_t(rng()), uint16_t(rng()));
        }
        ASSERT_EQ(shorter_paths_disagree(r, seed), "");
    }
}

// With the affine filter the rotated and scaled layers are smoothed on
// every path alike.
TEST_F(Compositors, ShorterPathsAgreeWithTheAffineFilter) {
    gba::g_ppu_affine_filter = true;
    uint32_t affine_scenes = 0;
    for (uint32_t seed = 0; seed < kScenes; ++seed) {
        const RandomScene r = random_scene(seed);
        const uint32_t mode = r.dispcnt & 7;
        if ((mode != 1 && mode != 2) || !(r.dispcnt & 0x0C00)) continue;
        ++affine_scenes;
        EXPECT_EQ(shorter_paths_disagree(r, seed), "");
    }
    gba::g_ppu_affine_filter = false;
    EXPECT_GT(affine_scenes, 4u);
}

// The picture unit composes its plain frames as colours, from an index of
// each frame's sprite lines, and expands them when the frame is read: the
// published frame equals the line compositor's, also where OAM changes
// between lines (every fourth scene, every eighth line).
TEST_F(Compositors, PictureUnitFramesEqualTheLineCompositor) {
    for (uint32_t seed = 0; seed < kScenes; ++seed) {
        RandomScene r = random_scene(seed);
        gba::ppu_set_replacement_image(r.replacement.empty() ? nullptr : r.replacement.data());
        std::mt19937 rng(seed);
        std::vector<uint8_t> expected(240 * 160 * 3, 0);
        gba::GbaPpu ppu;
        for (uint32_t line = 0; line < 160; ++line) {
            if (seed % 4 == 3 && line % 8 == 0) {
                const uint32_t n = rng() % 128;
                r.s.sprite(n, uint16_t(rng()), uint16_t(rng()), uint16_t(rng()));
            }
            gba::ppu_compose_line(expected.data(), int(line), r.dispcnt, r.s.io.data(), r.s.vram.data(),
                                  r.s.oam.data(), r.s.palette.data());
            ppu.render_line(line, r.dispcnt, r.s.io.data(), r.s.vram.data(), r.s.oam.data(), r.s.palette.data());
        }
        ASSERT_EQ(0, std::memcmp(ppu.back_buffer(), expected.data(), expected.size())) << "seed " << seed;
        ppu.finish_frame();
        ASSERT_EQ(0, std::memcmp(ppu.front_buffer(), expected.data(), expected.size())) << "seed " << seed;
    }
    gba::ppu_set_replacement_image(nullptr);
}

// Faded lines take their colours from faded copies of palette RAM's halves,
// faded again when the colours or the step change: a mode 4 bitmap, at the
// origin or off it, with the bitmap, the backdrop or both fading and sprites
// that fade, with palette entries of either half, BLDY and the mode changing
// between lines, equal the line compositor's.
TEST_F(Compositors, PictureUnitFadedLinesFollowThePaletteAndTheStep) {
    for (uint32_t seed = 0; seed < kScenes / 2; ++seed) {
        RandomScene r = random_scene(seed);
        std::mt19937 rng(seed ^ 0xFAD3);
        r.dispcnt = uint16_t(0x1404 | (r.dispcnt & 0x0040));
        r.s.affine(2, 256, 0, 0, 256, 0, int32_t(rng() % 4 ? 0 : rng() % 0x8000));
        const uint16_t targets[] = {0x0014, 0x0030, 0x0034};  // the bitmap, the backdrop, both; the sprites
        r.s.reg16(0x50, uint16_t(targets[seed % 3] | ((2 + rng() % 2) << 6)));
        r.s.reg16(0x54, uint16_t(1 + rng() % 16));
        std::vector<uint8_t> expected(240 * 160 * 3, 0);
        gba::GbaPpu ppu;
        for (uint32_t line = 0; line < 160; ++line) {
            switch (line % 16 == 8 ? rng() % 4 : 4) {
            case 0: r.s.palette[rng() % 256] = uint16_t(rng()); break;        // a background entry
            case 1: r.s.palette[256 + rng() % 256] = uint16_t(rng()); break;  // a sprite entry
            case 2: r.s.reg16(0x54, uint16_t(1 + rng() % 16)); break;
            case 3: r.s.reg16(0x50, uint16_t(r.s.io[0x50] ^ 0x40)); break;   // brighten <-> darken
            }
            gba::ppu_compose_line(expected.data(), int(line), r.dispcnt, r.s.io.data(), r.s.vram.data(),
                                  r.s.oam.data(), r.s.palette.data());
            ppu.render_line(line, r.dispcnt, r.s.io.data(), r.s.vram.data(), r.s.oam.data(), r.s.palette.data());
        }
        ASSERT_EQ(0, std::memcmp(ppu.back_buffer(), expected.data(), expected.size())) << "seed " << seed;
    }
}

// With margins the picture unit composes every row through the extended
// compositor, native lines with the sprite candidates of its index: its frame
// equals the extended compositor's own, also where OAM changes between lines.
TEST_F(Compositors, PictureUnitFramesWithMarginsEqualTheExtendedCompositor) {
    const uint32_t width = 300, left = 24, top = 8;
    for (uint32_t seed = 0; seed < kScenes; ++seed) {
        RandomScene r = random_scene(seed);
        gba::ppu_set_replacement_image(r.replacement.empty() ? nullptr : r.replacement.data());
        std::mt19937 rng(seed);
        std::vector<uint8_t> expected(size_t(width) * 176 * 3, 0);
        gba::GbaPpu ppu;
        ppu.set_margins(left, width - 240 - left, top, top);
        auto compose = [&](int line) {
            gba::ppu_compose_line_extended(expected.data(), line, r.dispcnt, r.s.io.data(), r.s.vram.data(),
                                           r.s.oam.data(), r.s.palette.data(), width, left, top, nullptr, nullptr);
        };
        for (uint32_t line = 0; line < 160; ++line) {
            if (seed % 4 == 3 && line % 8 == 0) {
                const uint32_t n = rng() % 128;
                r.s.sprite(n, uint16_t(rng()), uint16_t(rng()), uint16_t(rng()));
            }
            if (line == 0)
                for (int row = -int(top); row < 0; ++row) compose(row), compose(row + 160 + int(top));
            compose(int(line));
            ppu.render_line(line, r.dispcnt, r.s.io.data(), r.s.vram.data(), r.s.oam.data(), r.s.palette.data());
        }
        ASSERT_EQ(ppu.frame_width(), width);
        ASSERT_EQ(0, std::memcmp(ppu.back_buffer(), expected.data(), expected.size())) << "seed " << seed;
    }
    gba::ppu_set_replacement_image(nullptr);
}

} // namespace
