// The settings window: its panes, their selection kept in the user defaults, the sidebar and the window rules.
#include "ToolsTest.h"

#include "core/Theme.h"
#include "tools/CallAgentSettingsView.h"
#include "tools/SettingsForm.h"
#include "tools/SettingsSelection.h"
#include "tools/SettingsWindow.h"

#include <QApplication>
#include <QKeyEvent>
#include <QPlainTextEdit>
#include <QStyle>
#include <QTest>

namespace {

// Each test gets its own TempHome, ScopedSettings and FakeToolsHost; a SettingsWindow declared
// inside a test body is destroyed before these members, so the host it was shown with outlives it.
class SettingsWindowTest : public ::testing::Test
{
protected:
    TempHome home;
    ScopedSettings settings;
    FakeToolsHost model;
};

// A fresh QSettings reads the stored selection; an absent key gives an empty string, which no
// stored pane name equals.
QString stored()
{
    return QSettings().value(SettingsSelection::key).toString();
}

} // namespace

// Only the exact lowercase names choose a pane: a capitalised name, an unknown name, an empty
// string and no key at all each fall back to the agent pane and its "Agent" title.
TEST_F(SettingsWindowTest, StoredPaneSelectsThePaneAndTitle)
{
    struct Case
    {
        std::optional<QString> stored;
        SettingsPane pane;
        const char *title;
    };
    const Case cases[] = {
        { std::nullopt, SettingsPane::callAgent, "Agent" },
        { QStringLiteral("callAgent"), SettingsPane::callAgent, "Agent" },
        { QStringLiteral("about"), SettingsPane::about, "About" },
        { QStringLiteral("About"), SettingsPane::callAgent, "Agent" },
        { QStringLiteral("general"), SettingsPane::callAgent, "Agent" },
        { QString(), SettingsPane::callAgent, "Agent" },
    };
    for (const Case &c : cases) {
        // The key is removed on every round so one case's value cannot leak into the next; the
        // nullopt case then runs with no key, while the QString() case stores an empty value.
        QSettings().remove(SettingsSelection::key);
        if (c.stored)
            QSettings().setValue(SettingsSelection::key, *c.stored);
        SettingsWindow owner;
        owner.show(&model);
        ASSERT_TRUE(owner.window());
        // Label for failure messages, so a failed case names the stored text that caused it.
        const std::string what = c.stored.value_or(QStringLiteral("<none>")).toStdString();
        EXPECT_EQ(owner.selection()->pane(), c.pane) << what;
        EXPECT_EQ(owner.window()->windowTitle(), QLatin1String(c.title)) << what;
        // The detail widget must be the view for the chosen pane, not just carry its title.
        if (c.pane == SettingsPane::about)
            EXPECT_TRUE(qobject_cast<AboutSettingsView *>(owner.detail())) << what;
        else
            EXPECT_TRUE(qobject_cast<CallAgentSettingsView *>(owner.detail())) << what;
    }
}

// The inner scope destroys the first window before the second one is made, so the pane can only
// reach it through the stored key.
TEST_F(SettingsWindowTest, ChoosingAPaneStoresItRetitlesAndSurvivesARestart)
{
    {
        SettingsWindow owner;
        owner.show(&model);
        SettingsSidebar *sidebar = owner.sidebar();
        // Choosing a sidebar row does three things at once: it writes the key, retitles the window
        // and swaps the detail view. It also marks the chosen row DemiBold and leaves the others
        // Normal.
        sidebar->setCurrentItem(sidebar->row(SettingsPane::about));
        EXPECT_EQ(stored(), QStringLiteral("about"));
        EXPECT_EQ(owner.window()->windowTitle(), QStringLiteral("About"));
        EXPECT_TRUE(qobject_cast<AboutSettingsView *>(owner.detail()));
        EXPECT_EQ(sidebar->row(SettingsPane::about)->font().weight(), QFont::DemiBold);
        EXPECT_EQ(sidebar->row(SettingsPane::callAgent)->font().weight(), QFont::Normal);

        // The filler row cannot be chosen, and clearing the selection keeps the pane.
        EXPECT_FALSE(sidebar->row(std::nullopt)->flags() & Qt::ItemIsSelectable);
        // Clearing the selection must neither reset the pane nor drop the stored value, and the
        // About row shows as selected again afterwards.
        sidebar->clearSelection();
        EXPECT_EQ(owner.selection()->pane(), SettingsPane::about);
        EXPECT_TRUE(sidebar->row(SettingsPane::about)->isSelected());
        EXPECT_EQ(stored(), QStringLiteral("about"));
    }
    SettingsWindow again;
    again.show(&model);
    EXPECT_EQ(again.selection()->pane(), SettingsPane::about);

    // Every assignment is stored, also of the pane already selected.
    QSettings().remove(SettingsSelection::key);
    // The key was removed just above, so finding it again proves that setPane writes even when the
    // pane does not change.
    again.selection()->setPane(SettingsPane::about);
    EXPECT_EQ(stored(), QStringLiteral("about"));
}

// Hiding keeps the window and its views alive, so unsaved text in the agent editor survives a
// later show; switching panes, tested next, does not keep it.
TEST_F(SettingsWindowTest, EscapeHidesTheWindowAndShowBringsBackTheSameOne)
{
    SettingsWindow owner;
    owner.show(&model);
    QWidget *first = owner.window();
    auto *pane = qobject_cast<CallAgentSettingsView *>(owner.detail());
    ASSERT_TRUE(pane);
    pane->editor()->setPlainText(QStringLiteral("unsaved words"));

    // Escape pressed in the editor reaches the window.
    pane->editor()->setFocus();
    // The key goes to the focused editor, so this checks that Escape is not swallowed there and
    // still reaches the window.
    QTest::keyClick(pane->editor(), Qt::Key_Escape);
    EXPECT_FALSE(first->isVisible());
    ASSERT_TRUE(first); // hidden, not destroyed

    owner.show(&model);
    // show() on a hidden window returns the same widget, pane and draft rather than building new
    // ones.
    EXPECT_EQ(owner.window(), first);
    EXPECT_TRUE(first->isVisible());
    EXPECT_EQ(owner.detail(), pane);
    EXPECT_EQ(pane->draft(), QStringLiteral("unsaved words"));

    // Ctrl+. closes it as well.
    QTest::keyClick(first, Qt::Key_Period, Qt::ControlModifier);
    EXPECT_FALSE(first->isVisible());
}

// Leaving the agent pane and coming back builds a new CallAgentSettingsView, so an unsaved draft
// is dropped and the new view starts empty.
TEST_F(SettingsWindowTest, SwitchingPanesMakesTheAgentPaneAfresh)
{
    SettingsWindow owner;
    owner.show(&model);
    auto *pane = qobject_cast<CallAgentSettingsView *>(owner.detail());
    ASSERT_TRUE(pane);
    pane->editor()->setPlainText(QStringLiteral("typed, never saved"));
    owner.selection()->setPane(SettingsPane::about);
    owner.selection()->setPane(SettingsPane::callAgent);
    auto *fresh = qobject_cast<CallAgentSettingsView *>(owner.detail());
    ASSERT_TRUE(fresh);
    EXPECT_EQ(fresh->draft(), QString());
}

TEST_F(SettingsWindowTest, FillerKeepsAboutAtTheBottom)
{
    // These figures fit height minus 36 for each counted row plus one more, minus 10, with a floor
    // of 20. For example 600 − 2·36 − 10 = 518, 103 − 72 − 10 = 21, 102 gives exactly 20, and 600
    // with 3 rows gives 600 − 144 − 10 = 446.
    EXPECT_EQ(SettingsPanes::fillerHeight(600, 1, 36), 518);
    EXPECT_EQ(SettingsPanes::fillerHeight(100, 1, 36), 20);
    EXPECT_EQ(SettingsPanes::fillerHeight(0, 1, 36), 20);
    EXPECT_EQ(SettingsPanes::fillerHeight(102, 1, 36), 20);
    EXPECT_EQ(SettingsPanes::fillerHeight(103, 1, 36), 21);
    EXPECT_EQ(SettingsPanes::fillerHeight(600, 3, 36), 446);

    SettingsWindow owner;
    owner.show(&model);
    SettingsSidebar *sidebar = owner.sidebar();
    // At the default, a taller and the minimum height, the About row ends inside the viewport and
    // no more than 14 px above its bottom, and keeps its fixed row height.
    for (const int height : { 620, 900, 440 }) {
        owner.window()->resize(690, height);
        QApplication::processEvents();
        const QRect about = sidebar->visualItemRect(sidebar->row(SettingsPane::about));
        const int viewport = sidebar->viewport()->height();
        EXPECT_LE(about.bottom(), viewport) << height;
        EXPECT_GE(about.bottom(), viewport - 14) << height;
        EXPECT_EQ(about.height(), SettingsSidebar::rowHeight);
    }
    // In a short sidebar the filler stays at least 20 high.
    sidebar->setFixedHeight(60);
    QApplication::processEvents();
    EXPECT_EQ(sidebar->row(std::nullopt)->sizeHint().height(), 20);
}

// The width is pinned at 690 and the height may grow from 440 without limit. A request of 900×300
// is clamped to 690×440, and closing the window stores its frame under frameName for the next
// window to restore.
TEST_F(SettingsWindowTest, WidthIsFixedAndTheFrameIsKept)
{
    QRect frame;
    {
        SettingsWindow owner;
        owner.show(&model);
        QWidget *w = owner.window();
        EXPECT_EQ(w->size(), QSize(690, 620));
        EXPECT_EQ(w->minimumSize(), QSize(690, 440));
        EXPECT_EQ(w->maximumWidth(), 690);
        EXPECT_EQ(w->maximumHeight(), QWIDGETSIZE_MAX);
        w->resize(900, 300);
        EXPECT_EQ(w->size(), QSize(690, 440));
        w->setGeometry(40, 50, 690, 700);
        frame = w->geometry();
        w->close();
    }
    EXPECT_TRUE(QSettings().contains(SettingsWindow::frameName));
    SettingsWindow again;
    again.show(&model);
    EXPECT_EQ(again.window()->geometry().size(), frame.size());
}

// The About pane holds exactly two action rows; clicking the second one must reach the host once,
// as counted by setupShown.
TEST_F(SettingsWindowTest, AboutRowsOpenSetup)
{
    QSettings().setValue(SettingsSelection::key, QStringLiteral("about"));
    SettingsWindow owner;
    owner.show(&model);
    const QList<SettingsActionRow *> rows = owner.detail()->findChildren<SettingsActionRow *>();
    ASSERT_EQ(rows.size(), 2);
    EXPECT_EQ(rows[0]->text(), QStringLiteral("Open Wiki Folder"));
    EXPECT_EQ(rows[1]->text(), QStringLiteral("Set Up Quarn Mellowin…"));
    rows[1]->click();
    EXPECT_EQ(model.setupShown, 1);
}

TEST_F(SettingsWindowTest, EachPaneRendersOffscreen)
{
    for (const SettingsPane pane : SettingsPanes::all()) {
        QSettings().setValue(SettingsSelection::key, SettingsPanes::rawValue(pane));
        SettingsWindow owner;
        owner.show(&model);
        QApplication::processEvents();
        const QImage shot
            = saveArtifact(*owner.window(), QStringLiteral("settings-%1.png").arg(SettingsPanes::rawValue(pane)));
        // Every pane shares the default 690×620 frame, scaled by the device pixel ratio of the
        // grab.
        EXPECT_EQ(shot.size(), QSize(690, 620) * shot.devicePixelRatio());
        // The pane's picture is drawn: the header holds colours other than the page's.
        const QColor page = shot.pixelColor(shot.width() - 4, shot.height() - 4);
        int inked = 0;
        for (int x = 200 + 150; x < 200 + 340; ++x)
            for (int y = 20; y < 120; ++y)
                inked += shot.pixelColor(x, y) != page;
        EXPECT_GT(inked, 500) << SettingsPanes::rawValue(pane).toStdString();
    }
}

// The line right of the sidebar must stay close in grey to at least one neighbour and still differ
// from the pane. This is checked under both the program's dark palette and the style's standard
// light one.
TEST_F(SettingsWindowTest, SidebarLineIsFaintOnADarkOrLightWindow)
{
    // The program's dark palette, and the style's light one.
    const QPalette dark = Theme::darkPalette();
    const QPalette before = QApplication::palette();
    for (const QPalette &palette : { dark, QApplication::style()->standardPalette() }) {
        QApplication::setPalette(palette);
        SettingsWindow owner;
        owner.show(&model);
        QApplication::processEvents();
        const QString tone = palette.color(QPalette::Window).name();
        const QImage shot = saveArtifact(*owner.window(), QStringLiteral("settings-line-%1.png").arg(tone.mid(1)));
        // The sidebar's width in pixels is the index of the first column past it, where the border
        // is drawn.
        const int x = owner.sidebar()->width(); // the first column right of the sidebar
        // Down the whole border, beside the sidebar's rows and its empty part alike.
        for (int y = 10; y < shot.height() - 10; y += 10) {
            const int line = qGray(shot.pixel(x, y));
            const int left = qGray(shot.pixel(x - 2, y)), right = qGray(shot.pixel(x + 2, y));
            // The smaller of the two gaps must be at most 40 grey levels, so the line blends with
            // at least one side at every sampled height.
            const int apart = std::min(std::abs(line - left), std::abs(line - right));
            EXPECT_LE(apart, 40) << tone.toStdString() << " at y " << y << ": " << line << " between " << left
                                 << " and " << right;
        }
        // Still a line between the two: it differs from the pane beside it.
        const int y = shot.height() - 40;
        // Near the bottom, beside the sidebar's empty part, the line must still differ from the
        // pane by at least 4 levels, or it would vanish.
        EXPECT_GE(std::abs(qGray(shot.pixel(x, y)) - qGray(shot.pixel(x + 2, y))), 4) << tone.toStdString();
    }
    // The application palette is global, so it is put back for the tests that follow; EXPECT
    // failures do not abort, so this always runs.
    QApplication::setPalette(before);
}
