// The game panel's box art: the picture fitted into its box.
#include <gtest/gtest.h>

#include "launcher/ui/game_panel.hpp"

using namespace tolvane;

TEST(BoxArt, APictureFitsItsBoxKeepingItsAspect) {
    struct Case {
        int texture_width, texture_height;
        float h, w, width, height;
    } cases[] = {
        {240, 320, 368, 400, 276, 368},   // a tall cover takes the box's height
        {320, 240, 368, 400, 400, 300},   // a wide one takes its width
        {400, 400, 368, 368, 368, 368},   // exactly the box
        {1, 1000, 200, 400, 0.2f, 200},
        {0, 100, 200, 400, 0, 0},         // no picture
        {100, 0, 200, 400, 0, 0},
    };
    for (const Case& c : cases) {
        const ImVec2 size = box_art_size(c.texture_width, c.texture_height, c.h, c.w);
        EXPECT_FLOAT_EQ(size.x, c.width) << c.texture_width << "x" << c.texture_height;
        EXPECT_FLOAT_EQ(size.y, c.height) << c.texture_width << "x" << c.texture_height;
    }
}
