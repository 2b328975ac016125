/*
 * Checks that the theme's shared colours equal the Quarn palette entries, and that chosen theme
 * colours have the expected channels, hex name and opacity.
 */
#include "core/Theme.h"

#include <gtest/gtest.h>

TEST(Theme, SharedColoursAreTheBrandColours)
{
    EXPECT_EQ(Theme::fixGreen, Quarn::green);
    EXPECT_EQ(Theme::escalationRed, Quarn::red);
    EXPECT_EQ(Theme::privateAmber, Quarn::orange);
}

TEST(Theme, ChannelsAndOpacity)
{
    EXPECT_EQ(Theme::orbCore.blue(), 255);
    EXPECT_EQ(Theme::bg1, QColor(0x3C, 0x37, 0x47));
    EXPECT_EQ(Quarn::purpleLight.name(), "#a58fbf");
    EXPECT_EQ(Theme::text.alpha(), 255);
    // alphaF is a fraction from 0 to 1, so it is compared within a tolerance.
    EXPECT_NEAR(Theme::glassEdge.alphaF(), 0.1, 0.001);
    EXPECT_EQ(Theme::glassEdge.red(), 255);
}
