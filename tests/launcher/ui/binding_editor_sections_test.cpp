// The binding editor's further sections: the gyro meter's reading, the
// mouse-button preview, the fast-forward speed it stores, and which camera
// feature it shows.
#include <gtest/gtest.h>

#include "blank_model.hpp"

#include <cmath>
#include <cstring>
#include <vector>

#include "launcher/core/platform_profile.hpp"
#include "launcher/input/gamepad_slots.hpp"
#include "launcher/ui/binding_editor_sections.hpp"
#include "mods/mod_service_table.hpp"

using namespace tolvane;

namespace {

using launcher_test::blank_model;

// Tests the functions behind the binding editor's sections without drawing them. Each test takes a
// blank model, sets the fields that the function in question depends on, and checks the returned
// value or the changed setting. pad() builds the controller records handed to gyro_reading, and
// FakeFeatures supplies a mod table whose feature list a test can replace between two calls. Both
// copy names with strcpy, so the names used must fit the fields of the records.
GamepadDeviceRecord pad(uint32_t instance, const char* name, const char* guid, bool gyro, float rate) {
    GamepadDeviceRecord d{};
    d.instance_id = instance;
    std::strcpy(d.name, name);
    std::strcpy(d.guid, guid);
    d.gyro_valid = gyro;
    d.gyro_rate = rate;
    return d;
}

// The table's callbacks are plain function pointers and cannot capture anything, so they find
// their object through table.context. That pointer is set to this in the constructor; a copied
// object would therefore still answer from the original's list.
struct FakeFeatures {
    struct Feature {
        const char* name;
        int32_t enabled, camera;
    };
    std::vector<Feature> features;
    ModServiceTable table{};
    FakeFeatures() {
        table.context = this;
        table.feature_count = [](void* c) { return int32_t(static_cast<FakeFeatures*>(c)->features.size()); };
        table.get_feature = [](void* c, int32_t i, ModFeatureInfo* out) {
            auto* self = static_cast<FakeFeatures*>(c);
            // An index outside the list returns 0 and leaves out untouched, so a caller must not
            // read it then.
            if (i < 0 || size_t(i) >= self->features.size()) return 0;
            std::strcpy(out->name, self->features[size_t(i)].name);
            out->enabled = self->features[size_t(i)].enabled;
            out->camera_controls = self->features[size_t(i)].camera;
            return 1;
        };
    }
};

} // namespace

TEST(BindingEditorSections, GyroOutputScalesAndClamps) {
    struct Case {
        float sensor, sensitivity, output;
    } cases[] = {{20, 1, -1536}, {-20, 1, 1536}, {1, 1, -128}, {1, 4, -512}, {-0.5f, 0.25f, 16}, {0, 2, 0}};
    for (const Case& c : cases) EXPECT_FLOAT_EQ(gyro_output(c.sensor, c.sensitivity), c.output) << c.sensor;
}

TEST(BindingEditorSections, GyroReadingFindsPlayerOnesController) {
    LauncherModel* m = blank_model();
    m->settings.gyro_sensitivity = 1;
    // The second and third controller share a GUID, so the tests below can tell a match by
    // instance from one by GUID.
    const GamepadDeviceRecord pads[] = {pad(3, "Flat Pad", "aaaa", false, 0), pad(5, "Motion Pad", "bbbb", true, 20),
                                        pad(9, "Twin", "bbbb", true, 2)};
    GyroReading r = gyro_reading(m, pads, 3);
    EXPECT_EQ(r.device, nullptr) << "player 1 on no controller";
    EXPECT_STREQ(r.caption, "No gyro controller detected");

    // Source 2 puts player 1 on a controller; until then the records are not even considered.
    m->settings.player_source[0] = 2;
    m->device_instance[0] = 3;
    r = gyro_reading(m, pads, 3);
    EXPECT_EQ(r.device, &pads[0]);
    EXPECT_STREQ(r.caption, "Selected controller has no gyro sensor");
    EXPECT_FLOAT_EQ(r.output, 0);

    m->device_instance[0] = 5;
    r = gyro_reading(m, pads, 3);
    EXPECT_STREQ(r.caption, "Motion Pad");
    EXPECT_FLOAT_EQ(r.sensor, 20);
    EXPECT_FLOAT_EQ(r.output, -1536) << "a full-length bar to the left";

    // Instance 0 means that none is known, which leaves the stored GUID as the way to find the
    // controller.
    m->device_instance[0] = 0;
    std::strcpy(m->settings.player_guid[0], "bbbb");
    EXPECT_EQ(gyro_reading(m, pads, 3).device, &pads[1]) << "without an instance, the first equal GUID";
    // Instance 9 belongs to the third record, but the second has the same GUID and comes earlier.
    // The first record that matches either way wins.
    m->device_instance[0] = 9;
    EXPECT_EQ(gyro_reading(m, pads, 3).device, &pads[1]) << "with an instance, an equal GUID matches as well";
    m->device_instance[0] = 42;
    // Emptied so that the GUID cannot match in place of the unknown instance.
    m->settings.player_guid[0][0] = 0;
    EXPECT_EQ(gyro_reading(m, pads, 3).device, nullptr) << "an instance no controller has";
    EXPECT_EQ(gyro_reading(m, pads, 0).device, nullptr) << "nothing connected";
}

TEST(BindingEditorSections, MotionBelongsToPlayerOneAlone) {
    LauncherModel* m = blank_model();
    m->offers_gyro = 1;
    FakeFeatures fake;
    // One enabled camera feature, so that player 1 has something to find and a refusal for the
    // others can come from the player number alone.
    fake.features = {{"Voxel", 1, 1}};
    m->mod_table = &fake.table;
    ModFeatureInfo info;
    EXPECT_TRUE(motion_section_shown(m, 0));
    EXPECT_TRUE(find_camera_feature(m, 0, &info));
    for (int p = 1; p < 8; ++p) {
        EXPECT_FALSE(motion_section_shown(m, p)) << p;
        EXPECT_FALSE(find_camera_feature(m, p, &info)) << p;
    }
    m->offers_gyro = 0;
    EXPECT_FALSE(motion_section_shown(m, 0));
}

TEST(BindingEditorSections, CameraSectionUsesTheFirstEnabledCameraFeature) {
    LauncherModel* m = blank_model();
    ModFeatureInfo info;
    EXPECT_FALSE(find_camera_feature(m, 0, &info)) << "no mod table";
    FakeFeatures fake;
    m->mod_table = &fake.table;
    // Widescreen is enabled but has no camera, and Voxel Off has a camera but is disabled, so the
    // search must pass both. Voxel A then wins over Voxel B by its place in the list.
    fake.features = {{"Widescreen", 1, 0}, {"Voxel Off", 0, 1}, {"Voxel A", 1, 1}, {"Voxel B", 1, 1}};
    ASSERT_TRUE(find_camera_feature(m, 0, &info));
    EXPECT_STREQ(info.name, "Voxel A");
    fake.features = {{"Widescreen", 1, 0}, {"Voxel Off", 0, 1}};
    EXPECT_FALSE(find_camera_feature(m, 0, &info));
    fake.features = {{"Voxel A", 1, 1}};
    // The copy keeps the context and feature_count, so it still reports one feature. The missing
    // get_feature alone makes the search fail.
    ModServiceTable partial = fake.table;
    partial.get_feature = nullptr;
    m->mod_table = &partial;
    EXPECT_FALSE(find_camera_feature(m, 0, &info)) << "a table without get_feature";
}

TEST(BindingEditorSections, MouseButtonPreviewNamesTheMappedRow) {
    LauncherModel* m = blank_model();
    m->profile = launcher_platform_profile_by_id("gba");
    // Taken from the profile, so the edge cases follow its table: rows - 1 is the last valid
    // mapping and rows the first one past the end.
    const int32_t rows = int32_t(m->profile->binding_row_count);
    struct Case {
        int32_t mapping;
        const char* preview;
    } cases[] = {{-1, "None"}, {0, "Up"}, {4, "A"}, {rows - 1, "Select"}, {rows, "None"}, {rows + 7, "None"}};
    for (const Case& c : cases) {
        m->settings.mouse_buttons[1] = c.mapping;
        EXPECT_STREQ(mouse_button_preview(m, 1), c.preview) << c.mapping;
    }
    m->profile = nullptr;
    m->settings.mouse_buttons[0] = 0;
    EXPECT_STREQ(mouse_button_preview(m, 0), "None") << "no profile, no rows";
}

TEST(BindingEditorSections, FastForwardSpeedIsClampedAndStoredInTenths) {
    LauncherModel* m = blank_model();
    // Speeds are stored times 10, so the limits 10 and 50 stand for 1.0 and 5.0.
    m->fast_forward_scale = 10;
    m->assist_multiplier_min = 10;
    m->assist_multiplier_max = 50;
    m->settings.assist_fast_forward_multiplier = 20;
    struct Case {
        double typed;
        int32_t stored;
    } cases[] = {{9.9, 50}, {2.34, 23}, {2.36, 24}, {0.5, 10}, {-3, 10}, {5, 50}, {3.0, 30}};
    for (const Case& c : cases) {
        EXPECT_TRUE(store_fast_forward_speed(m, c.typed));
        EXPECT_EQ(m->settings.assist_fast_forward_multiplier, c.stored) << c.typed;
    }
    // Not a number and infinity are refused instead of clamped, so the 30 from the last case is
    // still stored afterwards.
    EXPECT_FALSE(store_fast_forward_speed(m, std::nan("")));
    EXPECT_FALSE(store_fast_forward_speed(m, INFINITY));
    EXPECT_EQ(m->settings.assist_fast_forward_multiplier, 30) << "a value not taken leaves the speed";
}
