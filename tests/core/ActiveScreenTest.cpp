/*
 * Checks that ActiveScreen::holding returns the index of the screen rectangle sharing the most
 * area with a window. It returns nothing for a window on no screen, for an empty window, and when
 * there are no screens.
 */
#include "platform/ActiveScreen.h"

#include <gtest/gtest.h>

// Which of two monitors side by side (and a third, smaller, below the second) holds a window.
TEST(ActiveScreen, TheMonitorHoldingMostOfTheWindow)
{
    const QList<QRect> screens { { 0, 0, 1280, 800 }, { 1280, 0, 1920, 1080 }, { 1280, 1080, 800, 600 } };
    struct Case
    {
        const char *what;
        QRect window;
        std::optional<int> want;
    };
    // Worked case: from x 1000 to 1400 the window has 280 pixels of width on the first screen and
    // 120 on the second, so the answer is index 0.
    const Case cases[] = {
        { "inside the first", { 100, 100, 400, 300 }, 0 },
        { "inside the second", { 1480, 200, 400, 300 }, 1 },
        { "mostly on the second", { 1180, 100, 400, 300 }, 1 },
        { "mostly on the first", { 1000, 100, 400, 300 }, 0 },
        { "across the second and the third, more on the third", { 1300, 1000, 300, 400 }, 2 },
        { "on the first's left edge", { -300, 0, 310, 10 }, 0 },
        { "beside every monitor", { 3300, 0, 100, 100 }, std::nullopt },
        { "an empty window", { 100, 100, 0, 0 }, std::nullopt },
    };
    for (const Case &c : cases)
        EXPECT_EQ(ActiveScreen::holding(screens, c.window), c.want) << c.what;
    EXPECT_EQ(ActiveScreen::holding({}, { 0, 0, 10, 10 }), std::nullopt);
}
