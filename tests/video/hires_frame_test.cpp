/*
 * Exercises the high-resolution frame object without a running PPU: native lines, register sets
 * and draw rows are made by hand. Table-driven tests push each case through the same calls and
 * print its name on failure. In direct use the order is begin_frame, a store for each row, then
 * end_frame, and only after that is a surface handed out. draw_rows instead takes a whole
 * DrawFrame of prepared rows and refuses it if a part does not fit. The capture tests call
 * capture_line and then read the public capture fields to see which affine layers and which line
 * steps were recorded.
 */
#include <gtest/gtest.h>

#include <functional>
#include <stdexcept>
#include <string>
#include <vector>

#include "support/video_scene.hpp"
#include "video/hires_frame.hpp"
#include "video/io_registers.hpp"

namespace {

using gba::GbaHighResolutionFrame;
using Frame = GbaHighResolutionFrame;
using video_test::VideoScene;

bool every_layer(int, int, const uint8_t*) { return true; }
// The first argument is the background number, so keeping 3 leaves only BG3, which is bit 3 (value
// 8) of captured_layers.
bool bg3_only(int layer, int, const uint8_t*) { return layer == 3; }

// The exception type and text a call raises ("" when it returns).
std::string raised(const std::function<void()>& call) {
    // The three specific types all derive from std::logic_error, so that handler has to come last;
    // placed first it would swallow them and each would be reported as a plain logic_error.
    // Exceptions outside that family are not caught here and fail the test by themselves.
    try {
        call();
    } catch (const std::length_error& e) {
        return std::string("length_error: ") + e.what();
    } catch (const std::out_of_range&) {
        return "out_of_range";
    } catch (const std::invalid_argument& e) {
        return std::string("invalid_argument: ") + e.what();
    } catch (const std::logic_error& e) {
        return std::string("logic_error: ") + e.what();
    }
    return "";
}

// Three equal bytes per pixel give a grey, so a row of 240 pixels is 720 bytes.
std::vector<uint8_t> grey_line(uint32_t width, uint8_t level) { return std::vector<uint8_t>(width * 3, level); }

TEST(HiresFrame, RefusalsOfScaleSizeAndDeferredRows) {
    // The deferred cases capture this by reference and read it only when the loop at the end calls
    // them, so it must live as long as the table.
    const std::vector<uint8_t> line = grey_line(240, 7);
    struct Case {
        const char* name;
        std::function<void()> call;
        std::string expected;
    };
    const std::string bad_scale = "invalid_argument: high-resolution frame scale must be from 2 through 128";
    // The refused sizes sit one step outside 240 to 1280 by 160 to 864. The view of 1280 x 864
    // passes this check and is stopped later by the size of its surface, which is why it expects
    // another exception.
    const std::string bad_size = "invalid_argument: invalid high-resolution presentation dimensions";
    const std::string no_recording = "logic_error: begin_frame required before deferred raster";
    const Case cases[] = {
        {"scale 1", [] { Frame f(1); }, bad_scale},
        {"scale 129", [] { Frame f(129); }, bad_scale},
        {"scale 2", [] { Frame f(2); }, ""},
        {"scale 128", [] { Frame f(128); }, ""},
        {"width 239", [] { Frame(2).begin_frame(239, 160); }, bad_size},
        {"height 159", [] { Frame(2).begin_frame(240, 159); }, bad_size},
        {"width 1281", [] { Frame(2).begin_frame(1281, 160); }, bad_size},
        {"height 865", [] { Frame(2).begin_frame(240, 865); }, bad_size},
        {"largest view at scale 128",
         [] { Frame(128).begin_frame(1280, 864); },
         "length_error: high-resolution RGB surface exceeds host allocation limits"},
        {"largest view at scale 128, deferred",
         [] {
             // At scale 128 the surface would be 163840 x 110592 pixels, or 54358179840 bytes.
             // Deferred mode must refuse it in begin_frame too, although it does not draw into the
             // surface at that point.
             Frame f(128);
             f.set_gpu_mode(true);
             f.begin_frame(1280, 864);
         },
         "length_error: high-resolution RGB surface exceeds host allocation limits"},
        {"deferred row after the frame was published",
         [&] {
             Frame f(2);
             f.set_gpu_mode(true);
             f.begin_frame(240, 160);
             for (uint32_t r = 0; r < 160; ++r) f.store_native_line(r, line.data());
             // All 160 rows are in, so this publishes the frame and closes the recording; a
             // further row then has no frame to go to until begin_frame is called again.
             f.end_frame();
             f.store_native_line(0, line.data());
         },
         no_recording},
        {"deferred row past the frame",
         [&] {
             Frame f(2);
             f.set_gpu_mode(true);
             f.begin_frame(240, 160);
             // Rows run from 0 to 159, so 160 is the first one outside. Recording is open here,
             // which makes the row number the only reason for the refusal.
             f.store_native_line(160, line.data());
         },
         "out_of_range"},
    };
    for (const Case& c : cases) EXPECT_EQ(raised(c.call), c.expected) << c.name;
}

TEST(HiresFrame, DrawRowsRefusesFramesThatAreNotWhole) {
    // One object serves all cases. No begin_frame is needed because each DrawFrame carries its own
    // width, height and scale.
    Frame f(2);
    auto native_frame = [](uint32_t width, uint32_t height, uint32_t scale) {
        Frame::DrawFrame d{width, height, scale, std::vector<Frame::DrawRow>(height)};
        for (auto& r : d.rows) {
            r.kind = Frame::kRowNative;
            r.rgb.assign(width * 3, 0x40);
        }
        return d;
    };
    // Builds the smallest captured row that draw_rows accepts: four arrays of one entry per native
    // pixel, one enabled BG2 capture, and a map whose size agrees with BGCNT. The cases below each
    // spoil one of these.
    auto captured_row = [](uint32_t width, uint32_t surface_size) {
        Frame::DrawRow r;
        r.kind = Frame::kRowCaptured;
        r.front.assign(width, gba::kEmptySample);
        r.behind.assign(width, gba::kEmptySample);
        // All six window bits are set, so the window hides no layer in this row.
        r.window_mask.assign(width, 0x3F);
        r.black_mask.assign(width, 0);
        r.capture[0].enabled = true;
        r.capture[0].bgcnt = 1u << 14; // 256 x 256
        auto surface = std::make_shared<Frame::IndexedSurface>();
        surface->size = surface_size;
        surface->pixels.assign(size_t(surface_size) * surface_size, 1);
        r.surface[0] = surface;
        return r;
    };
    const std::string bad_frame = "invalid_argument: invalid HD draw frame";
    struct Case {
        const char* name;
        std::function<Frame::DrawFrame()> make;
        std::string expected;
    };
    const Case cases[] = {
        {"whole", [&] { return native_frame(240, 160, 2); }, ""},
        {"scale 1", [&] { return native_frame(240, 160, 1); }, bad_frame},
        {"scale 129", [&] { return native_frame(240, 160, 129); }, bad_frame},
        {"width 239", [&] { return native_frame(239, 160, 2); }, bad_frame},
        {"one row short",
         [&] {
             auto d = native_frame(240, 160, 2);
             d.rows.pop_back();
             return d;
         },
         bad_frame},
        {"native row of 719 bytes",
         [&] {
             auto d = native_frame(240, 160, 2);
             // One byte less than the 240 * 3 = 720 that a native row needs.
             d.rows[5].rgb.resize(719);
             return d;
         },
         "invalid_argument: invalid HD upscale row"},
        {"row never drawn",
         [&] {
             auto d = native_frame(240, 160, 2);
             // A default row is neither native nor captured, which is how a row that was never
             // drawn looks.
             d.rows[9] = Frame::DrawRow{};
             return d;
         },
         "invalid_argument: incomplete HD draw row"},
        {"captured row with a short sample array",
         [&] {
             auto d = native_frame(240, 160, 2);
             d.rows[3] = captured_row(240, 256);
             // Leaves 239 samples behind while the other arrays hold 240; each array has to match
             // the width.
             d.rows[3].behind.pop_back();
             return d;
         },
         "invalid_argument: incomplete HD draw row"},
        {"captured row with its map", [&] {
             auto d = native_frame(240, 160, 2);
             d.rows[3] = captured_row(240, 256);
             return d;
         }, ""},
        {"snapshot of another size than BGCNT's",
         [&] {
             auto d = native_frame(240, 160, 2);
             d.rows[3] = captured_row(240, 128);
             return d;
         },
         "invalid_argument: invalid HD indexed surface"},
        {"BG2 capture naming the BG3 surface",
         [&] {
             auto d = native_frame(240, 160, 2);
             d.rows[3] = captured_row(240, 256);
             // Slot 0 belongs to BG2 and slot 1 to BG3. The BG2 capture may name only its own
             // slot, and slot 1 is empty in this row.
             d.rows[3].capture[0].surface_index = 1;
             return d;
         },
         "invalid_argument: invalid HD indexed surface"},
    };
    for (const Case& c : cases) {
        // The frame is built outside raised(), so an exception from the builder cannot pass for a
        // refusal by draw_rows.
        const Frame::DrawFrame d = c.make();
        EXPECT_EQ(raised([&] { (void)f.draw_rows(d); }), c.expected) << c.name;
    }
}

// Mode-2 registers for capture: BG2 and BG3 with distinct parameters.
VideoScene capture_scene() {
    VideoScene s;
    s.bgcnt(2, 1, 0, 28, false, 1, false);
    s.bgcnt(3, 2, 0, 30, false, 1, true);
    // The arguments are PA, PB, PC, PD and the reference point X, Y. All differ between the
    // layers, so a mix-up of fields or layers shows in the recorded values.
    s.affine(2, 256, 16, -3, 250, 0x100, 0x200);
    s.affine(3, 200, -5, 7, 260, 0x300, 0x400);
    return s;
}

TEST(HiresFrame, CapturedLayersByDisplayModeAndPredicate) {
    const VideoScene s = capture_scene();
    struct Case {
        const char* name;
        uint32_t line;
        uint16_t dispcnt;
        Frame::LayerPredicate predicate;
        // Bit n stands for BGn: 4 is BG2, 8 is BG3 and 0xC is both.
        uint32_t layers;
    };
    // In DISPCNT the low three bits are the mode, bit 7 is forced blank and bits 8 to 11 enable
    // BG0 to BG3. So 0x0C02 is mode 2 with BG2 and BG3, and 0x0C82 is the same under forced blank.
    // The bitmap modes 3 and 5 also show BG2, but it is not captured there.
    const Case cases[] = {
        {"mode 2, both", 10, 0x0C02, every_layer, 0xC},
        {"mode 2, BG3 alone enabled", 10, 0x0802, every_layer, 0x8},
        {"mode 2, predicate keeps BG3", 10, 0x0C02, bg3_only, 0x8},
        {"mode 1 never captures BG3", 10, 0x0C01, every_layer, 0x4},
        {"mode 1, only BG3 enabled", 10, 0x0801, every_layer, 0},
        {"mode 0", 10, 0x0F00, every_layer, 0},
        {"mode 3", 10, 0x0403, every_layer, 0},
        {"mode 5", 10, 0x0405, every_layer, 0},
        {"forced blank", 10, 0x0C82, every_layer, 0},
        {"no predicate", 10, 0x0C02, nullptr, 0},
        {"line 160", 160, 0x0C02, every_layer, 0},
        {"line 159", 159, 0x0C02, every_layer, 0xC},
    };
    for (const Case& c : cases) {
        // A fresh frame per case keeps the layers of an earlier capture out of the result.
        Frame f(2);
        f.begin_frame(240, 160);
        const bool captured = f.capture_line(c.line, 0, 0, c.dispcnt, s.io.data(), s.vram.data(), s.palette.data(),
                                             c.predicate, false);
        EXPECT_EQ(captured, c.layers != 0) << c.name;
        EXPECT_EQ(f.captured_layers, c.layers) << c.name;
        EXPECT_EQ(f.capture[0].enabled, (c.layers & 4) != 0) << c.name;
        EXPECT_EQ(f.capture[1].enabled, (c.layers & 8) != 0) << c.name;
    }
}

TEST(HiresFrame, LineStepsMeasuredBetweenConsecutiveCaptures) {
    struct Case {
        const char* name;
        uint32_t first_x;          // BG2X before line 20 (PB 16)
        uint32_t second_line;
        uint32_t new_x;            // BG2X written before the second capture
        uint16_t new_bgcnt;        // 0: unchanged
        int16_t new_pa;
        // Expected change of the BG2 x position and of PA from one line to the next, in 1/256
        // texel.
        int64_t dx, dpa;
    };
    const Case cases[] = {
        {"next line, same registers: PB", 0x100, 21, 0x100, 0, 256, 16, 0},
        {"next line, reference rewritten: measured", 0x100, 21, 0x1100, 0, 256, 0x1000 + 16, 0},
        {"next line, PA changed", 0x100, 21, 0x100, 0, 300, 16, 44},
        {"measured step across the 28-bit sign", 0x07FFFF00, 21, 0x08000000, 0, 256, 0x100 + 16, 0},
        {"a skipped line falls back to PB", 0x100, 22, 0x1100, 0, 300, 16, 0},
        {"a changed BGCNT falls back to PB", 0x100, 21, 0x1100, 0x4005, 300, 16, 0},
    };
    for (const Case& c : cases) {
        VideoScene s = capture_scene();
        s.reg32(0x28, c.first_x);
        Frame f(2);
        f.begin_frame(240, 160);
        ASSERT_TRUE(f.capture_line(20, 0, 0, 0x0402, s.io.data(), s.vram.data(), s.palette.data(), every_layer, false));
        // The position is the extended reference plus line times PB and is not wrapped again:
        // 0x07FFFF00 + 320 goes past the largest 28-bit value and stays there.
        EXPECT_EQ(f.capture[0].x, gba::sign_extend28(c.first_x) + 20 * 16) << c.name;
        s.reg32(0x28, c.new_x);
        s.reg16(0x20, uint16_t(c.new_pa));
        if (c.new_bgcnt) s.reg16(0x0C, c.new_bgcnt);
        ASSERT_TRUE(f.capture_line(c.second_line, 0, 0, 0x0402, s.io.data(), s.vram.data(), s.palette.data(),
                                   every_layer, false));
        EXPECT_EQ(f.capture[0].dx, c.dx) << c.name;
        // BG2Y and PD are never rewritten, so the measured step and the fallback both equal PD.
        EXPECT_EQ(f.capture[0].dy, 250) << c.name;
        EXPECT_EQ(f.capture[0].dpa, c.dpa) << c.name;
        EXPECT_EQ(f.capture[0].pa, c.new_pa) << c.name;
    }
    // A reference point of 0x0FFFFFFF is texel position -1 (bit 27 is the sign).
    VideoScene s = capture_scene();
    s.affine(2, 256, 0, 0, 256, 0x0FFFFFFF, 0);
    Frame f(2);
    f.begin_frame(240, 160);
    ASSERT_TRUE(f.capture_line(0, 0, 0, 0x0402, s.io.data(), s.vram.data(), s.palette.data(), every_layer, false));
    EXPECT_EQ(f.capture[0].x, -1);
}

TEST(HiresFrame, CompleteFollowsRowsAndSizes) {
    const std::vector<uint8_t> line = grey_line(240, 0x55);
    Frame f(2);
    f.begin_frame(240, 160);
    EXPECT_EQ(f.rgb_surface(), nullptr);
    for (uint32_t r = 0; r < 160; ++r) f.store_native_line(r, line.data());
    f.end_frame();
    ASSERT_TRUE(f.complete);
    const uint8_t* surface = f.rgb_surface();
    ASSERT_NE(surface, nullptr);
    EXPECT_EQ(surface[0], 0x55);
    // The last byte of the 480 x 320 surface, which shows that the final row was enlarged to its
    // end.
    EXPECT_EQ(surface[480 * 320 * 3 - 1], 0x55);
    // The same size again changes nothing.
    f.begin_frame(240, 160);
    // Asking for the same size keeps the published picture readable while the next one is drawn.
    EXPECT_TRUE(f.complete);
    EXPECT_NE(f.rgb_surface(), nullptr);
    // A frame with one row never drawn is not published; the old one stays.
    f.reset_frame();
    for (uint32_t r = 0; r < 160; ++r)
        if (r != 77) f.store_native_line(r, line.data());
    // This brings the number of stores to 160 with row 77 still missing, so counting calls instead
    // of rows would publish an incomplete frame.
    f.store_native_line(3, line.data()); // a row drawn twice counts once
    f.end_frame();
    EXPECT_FALSE(f.complete);
    EXPECT_EQ(f.rgb_surface(), nullptr);
    // Only the first frame has been counted.
    EXPECT_EQ(f.complete_frames, 1u);
    // A new size clears it.
    for (uint32_t r = 0; r < 160; ++r) f.store_native_line(r, line.data());
    // Every row, 77 included, has now been stored, so the frame publishes without another
    // begin_frame.
    f.end_frame();
    EXPECT_TRUE(f.complete);
    f.begin_frame(480, 160);
    EXPECT_FALSE(f.complete);
    // The buffer already has the new size: 480 * 2 by 160 * 2 pixels of three bytes.
    EXPECT_EQ(f.drawing_surface.size(), size_t(960) * 320 * 3);
}

} // namespace
