// The card tuner: its table of controls, the value texts, the live style it edits, and its window.
#include "ToolsTest.h"

#include "notebook/CardFont.h"
#include "notebook/CardStyle.h"
#include "notebook/CardView.h"
#include "tools/CardTuner.h"
#include "tools/CardTunerTable.h"
#include "tools/CardTunerWindow.h"

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QEnterEvent>
#include <QFileInfo>
#include <QFontDatabase>
#include <QFontInfo>
#include <QLabel>
#include <QPushButton>
#include <QScreen>
#include <QSlider>
#include <QTest>

#include <tuple>

namespace {

// Flattens the table's sections, in section order, into one list, so a test can walk every control
// whatever section holds it.
QList<TunerControl> allControls()
{
    QList<TunerControl> list;
    for (const TunerSection &section : CardTunerTable::sections())
        list << section.controls;
    return list;
}

// Each test gets its own temporary home, scoped settings and fake host, so style files it writes
// or removes and settings it changes stay inside the test.
class CardTunerTest : public ::testing::Test
{
protected:
    // The file CardStyle loads from and saves to. Tests check whether it exists to see whether a
    // save wrote it or removed it.
    QString stylePath() const { return home.mellowinHome() + QStringLiteral("/card-style.json"); }

    TempHome home;
    ScopedSettings settings;
    FakeToolsHost model;
};

} // namespace

TEST(CardTunerTable, ValueTexts)
{
    // A value, the slider step it sits on, whether it shows as a percentage, the unit appended,
    // and the text expected.
    struct Case
    {
        double value, step;
        bool percent;
        const char *unit, *text;
    };
    // From the cases: a step of 0.5 shows one decimal (16 gives "16.0"). A whole step shows none
    // and cuts the fraction (401.9 on step 4 gives "401"). A percentage is rounded, not cut: 0.005
    // × 100 = 0.5 shows "1%".
    const Case cases[] = {
        { 400, 4, false, "", "400" },
        { 16, 0.5, false, "", "16.0" },
        { 0.5, 0.5, false, "", "0.5" },
        { 1, 0.01, true, "", "100%" },
        { 0.65, 0.01, true, "", "65%" },
        { 0.68, 0.01, true, "", "68%" },
        { 0.29, 0.01, true, "", "29%" }, // 0.29 × 100 lies just below 29
        { 0.005, 0.01, true, "", "1%" },
        { 30, 1, false, " s", "30 s" },
        { 3, 1, false, "", "3" },
        { 3.7, 1, false, "", "3" }, // a fraction on a whole step is cut, not rounded
        { 401.9, 4, false, "", "401" },
    };
    // The value is streamed on failure so the failing case can be told apart.
    for (const Case &c : cases)
        EXPECT_EQ(
            CardTunerTable::valueText(c.value, c.step, c.percent, QString::fromUtf8(c.unit)), QString::fromUtf8(c.text))
            << c.value;
}

TEST(CardTunerTable, EveryStyleFieldHasOneControlAndEveryStepRoundTrips)
{
    const QList<TunerControl> controls = allControls();
    // The table has 33 controls, and the 33 distinct titles checked at the end show that no two
    // share a title, which the tuner relies on to find a control by its title.
    EXPECT_EQ(controls.size(), 33);
    QSet<QString> titles;
    for (const TunerControl &c : controls) {
        titles << c.title;
        // A control binds exactly one member of CardStyleValues: a number, a text or a flag.
        const int bound = (c.number != nullptr) + (c.text != nullptr) + (c.flag != nullptr);
        EXPECT_EQ(bound, 1) << c.title.toStdString();
        // Only sliders have a numeric grid, so choices and toggles skip the grid checks.
        if (c.kind != TunerControl::Kind::slider)
            continue;
        // Step 0 must give exactly min and the last step exactly max, so both ends of the range
        // are reachable.
        EXPECT_EQ(c.valueAt(0), c.min) << c.title.toStdString();
        EXPECT_EQ(c.valueAt(c.steps()), c.max) << c.title.toStdString();
        for (int i = 0; i <= c.steps(); ++i) {
            const double v = c.valueAt(i);
            // stepOf inverts valueAt at every grid point, which is what lets a value set elsewhere
            // move the slider to the right step.
            EXPECT_EQ(c.stepOf(v), i) << c.title.toStdString();
            // Grid values are the decimals they name.
            EXPECT_EQ(QString::number(v), QString::number(c.min + i * c.step, 'g', 10)) << c.title.toStdString();
        }
        // The default lies on the grid.
        const CardStyleValues defaults;
        // The slider's number member is read from a default-constructed CardStyleValues and must
        // come back unchanged through stepOf and valueAt.
        EXPECT_EQ(c.valueAt(c.stepOf(defaults.*c.number)), defaults.*c.number) << c.title.toStdString();
    }
    EXPECT_EQ(titles.size(), 33);
}

// The tuner edits the CardStyle it is given in place: moving a control changes style.v() at once,
// and setV from outside moves the controls.
TEST_F(CardTunerTest, ControlsShowTheLiveStyleAndWriteIt)
{
    CardStyle style(stylePath());
    CardTuner tuner(model.cardHost(), style);

    // The texts follow the rules of ValueTexts, for example a width of 400 on a step of 4 shows
    // "400" and a lifetime of 30 with unit " s" shows "30 s".
    const QList<std::pair<const char *, const char *>> atDefaults { { "Width", "400" }, { "Title size", "16.0" },
        { "Body brightness", "100%" }, { "Sources and prompts", "65%" }, { "Darkening", "68%" },
        { "Seconds on screen", "30 s" }, { "Fading cards at once", "3" } };
    for (const auto &[title, text] : atDefaults)
        EXPECT_EQ(tuner.valueLabel(QString::fromUtf8(title))->text(), QString::fromUtf8(text)) << title;
    EXPECT_EQ(tuner.backdrop(), QStringLiteral("wallpaper"));
    EXPECT_TRUE(tuner.hints());
    // With no style file and nothing edited, there is no status text and neither Save nor Revert
    // can be pressed.
    EXPECT_EQ(tuner.statusLabel()->text(), QString());
    EXPECT_FALSE(tuner.saveButton()->isEnabled());
    EXPECT_FALSE(tuner.revertButton()->isEnabled());

    for (const TunerControl &c : allControls()) {
        const std::string what = c.title.toStdString();
        QWidget *widget = tuner.control(c.title);
        ASSERT_TRUE(widget) << what;
        switch (c.kind) {
        case TunerControl::Kind::slider: {
            auto *slider = qobject_cast<QSlider *>(widget);
            ASSERT_TRUE(slider) << what;
            EXPECT_EQ(slider->maximum(), c.steps()) << what;
            // Tries the first step, a middle one (integer division, so steps() of 25 gives 8) and
            // the last.
            for (const int step : { 0, c.steps() / 3, c.steps() }) {
                slider->setValue(step);
                EXPECT_EQ(style.v().*c.number, c.valueAt(step)) << what;
            }
            // A value set elsewhere moves the slider and the text.
            CardStyleValues v = style.v();
            v.*c.number = c.valueAt(1);
            // Setting the style from outside, not through the slider, must still update the slider
            // position and its value text.
            style.setV(v);
            EXPECT_EQ(slider->value(), 1) << what;
            EXPECT_EQ(
                tuner.valueLabel(c.title)->text(), CardTunerTable::valueText(c.valueAt(1), c.step, c.percent, c.unit))
                << what;
            break;
        }
        case TunerControl::Kind::choice: {
            auto *picker = qobject_cast<QComboBox *>(widget);
            ASSERT_TRUE(picker) << what;
            ASSERT_EQ(picker->count(), c.options.size()) << what;
            for (int i = 0; i < picker->count(); ++i) {
                // The typefaces are named after the families this machine draws them with.
                const QString label = c.text == &CardStyleValues::fontDesign
                    ? CardTuner::typeface(c.options[i].first, c.options[i].second)
                    : c.options[i].second;
                EXPECT_EQ(picker->itemText(i), label) << what;
                picker->setCurrentIndex(i);
                // setCurrentIndex does not emit QComboBox::activated, which Qt sends only for a
                // user's pick, so the test emits it to stand for one.
                emit picker->activated(i);
                EXPECT_EQ(style.v().*c.text, c.options[i].first) << what;
            }
            // A value that names no option shows no selection and stays.
            CardStyleValues v = style.v();
            // A text that none of the options holds.
            v.*c.text = QStringLiteral("hand-written");
            style.setV(v);
            EXPECT_EQ(picker->currentIndex(), -1) << what;
            EXPECT_EQ(style.v().*c.text, QStringLiteral("hand-written")) << what;
            break;
        }
        case TunerControl::Kind::toggle: {
            auto *box = qobject_cast<QCheckBox *>(widget);
            ASSERT_TRUE(box) << what;
            // Sets the box to the opposite of the current flag, then checks that the box and the
            // flag agree before flipping it back.
            box->setChecked(!(style.v().*c.flag));
            const bool now = style.v().*c.flag;
            EXPECT_EQ(box->isChecked(), now) << what;
            box->setChecked(!now);
            EXPECT_EQ(style.v().*c.flag, !now) << what;
            break;
        }
        }
    }
    // By now every control has been moved, so the status shows unsaved changes. Revert returns to
    // defaults because no file was ever saved.
    EXPECT_EQ(tuner.statusLabel()->text(), QStringLiteral("Unsaved changes"));
    EXPECT_TRUE(tuner.saveButton()->isEnabled());
    tuner.revert();
    EXPECT_EQ(style.v(), CardStyleValues());
}

TEST_F(CardTunerTest, AWholeStepSliderHoldingAFractionShowsItCut)
{
    // Fractional values on whole-step sliders: 42.8 must show "42 s" and 2.5 must show "2", cut as
    // in ValueTexts.
    home.write(QStringLiteral("card-style.json"), R"({"lifetime": 42.8, "maxShown": 2.5})");
    CardStyle style(stylePath());
    CardTuner tuner(model.cardHost(), style);
    EXPECT_EQ(tuner.valueLabel(QStringLiteral("Seconds on screen"))->text(), QStringLiteral("42 s"));
    EXPECT_EQ(tuner.valueLabel(QStringLiteral("Fading cards at once"))->text(), QStringLiteral("2"));
    // Showing the value does not rewrite it.
    EXPECT_EQ(style.v().lifetime, 42.8);
}

TEST_F(CardTunerTest, SavingTheDefaultsRemovesTheFileAndShowsSaved)
{
    home.write(QStringLiteral("card-style.json"), R"({"width": 480})");
    CardStyle style(stylePath());
    CardTuner tuner(model.cardHost(), style);
    // With a zero duration, the "Saved" note gives way as soon as events are processed, which the
    // end of this test relies on.
    tuner.setSavedNoteMs(0);
    EXPECT_EQ(tuner.valueLabel(QStringLiteral("Width"))->text(), QStringLiteral("480"));

    // Resetting only changes the live style, so the file still holds 480 until Save is clicked.
    tuner.resetToDefaults();
    EXPECT_EQ(tuner.statusLabel()->text(), QStringLiteral("Unsaved changes"));
    EXPECT_TRUE(tuner.revertButton()->isEnabled());
    EXPECT_TRUE(tuner.saveButton()->isEnabled());

    // The saved values equal the defaults, so saving removes the file instead of writing one.
    tuner.saveButton()->click();
    EXPECT_FALSE(QFileInfo::exists(stylePath()));
    EXPECT_EQ(style.saved(), CardStyleValues());
    EXPECT_EQ(tuner.statusLabel()->text(), QStringLiteral("Saved"));
    EXPECT_FALSE(tuner.saveButton()->isEnabled());

    // "Saved" wins over a change made while it shows, until its time is up.
    CardStyleValues v = style.v();
    v.gap = 20;
    style.setV(v);
    EXPECT_EQ(tuner.statusLabel()->text(), QStringLiteral("Saved"));
    // Processing events lets the zero-length note run out, after which the earlier change shows as
    // unsaved.
    QApplication::processEvents();
    EXPECT_EQ(tuner.statusLabel()->text(), QStringLiteral("Unsaved changes"));
}

TEST_F(CardTunerTest, KeysHoverAndReasonsOfTheSamples)
{
    CardStyle style(stylePath());
    CardTuner tuner(model.cardHost(), style);
    // The tuner's usual size, shown and laid out, so the sample cards and hover areas get real
    // geometry.
    tuner.resize(1120, 820);
    tuner.show();
    QApplication::processEvents();
    const QList<CardView *> cards = tuner.cards();
    // Seven sample cards, from "tuner-stripe" first to the voted-down "tuner-down" last.
    ASSERT_EQ(cards.size(), 7);
    EXPECT_EQ(cards[0]->note().id, QStringLiteral("tuner-stripe"));
    EXPECT_EQ(cards.last()->note().id, QStringLiteral("tuner-down"));
    // Indices of the cards currently marked as the key target.
    auto keyed = [&] {
        QList<int> list;
        for (int i = 0; i < cards.size(); ++i)
            if (cards[i]->isKeyTarget())
                list << i;
        return list;
    };
    // With hints on only the first card is a key target. Turning hints off leaves none, and
    // turning them on again restores the first.
    EXPECT_EQ(keyed(), QList<int> { 0 });
    tuner.setHints(false);
    EXPECT_TRUE(keyed().isEmpty());
    tuner.setHints(true);
    EXPECT_EQ(keyed(), QList<int> { 0 });

    // The voted-down sample opens its reasons; the others do not.
    EXPECT_TRUE(cards.last()->reasonsPanel() && cards.last()->reasonsPanel()->isVisible());
    EXPECT_FALSE(cards[0]->reasonsPanel() && cards[0]->reasonsPanel()->isVisible());

    // Cards take no clicks; a clear area over each follows the pointer.
    auto slotOf = [&](int i) { return tuner.hoverArea(i); };
    EXPECT_TRUE(cards[0]->testAttribute(Qt::WA_TransparentForMouseEvents));
    // Each hover area lies over its card, and the cards are stacked without overlapping.
    QApplication::processEvents();
    QApplication::processEvents();
    // From the second card on, each hover area starts at or below the previous one's bottom, lies
    // inside its card, and is as tall as the card drawn at width 400, the default width.
    for (int i = 1; i < cards.size(); ++i) {
        EXPECT_GE(slotOf(i)->geometry().top(), slotOf(i - 1)->geometry().bottom()) << i;
        EXPECT_TRUE(cards[i]->geometry().contains(slotOf(i)->geometry())) << i;
        EXPECT_EQ(slotOf(i)->height(), cards[i]->cardHeight(400)) << i;
    }
    auto enter = [&](int i) {
        // An enter event at local point (5, 5), sent straight to the hover area without moving a
        // real pointer.
        QEnterEvent event(QPointF(5, 5), QPointF(5, 5), QPointF(5, 5));
        QApplication::sendEvent(slotOf(i), &event);
    };
    auto leave = [&](int i) {
        QEvent event(QEvent::Leave);
        QApplication::sendEvent(slotOf(i), &event);
    };
    // A late leave from an area that is no longer hovered must not clear the hover. Entering 3
    // after 2 and then leaving 2 keeps 3, and only leaving 3 clears it.
    enter(2);
    enter(3);
    leave(2);
    EXPECT_EQ(tuner.hovered(), 3);
    leave(3);
    EXPECT_EQ(tuner.hovered(), std::nullopt);
    enter(1);
    leave(1);
    enter(2);
    EXPECT_EQ(tuner.hovered(), 2);
}

TEST_F(CardTunerTest, CardsElsewhereFollowTheSliders)
{
    CardStyle style(stylePath());
    CardTuner tuner(model.cardHost(), style);
    PadNote note;
    note.id = QStringLiteral("on-screen");
    note.title = QStringLiteral("A card of the overlay");
    // A card built apart from the tuner, sharing only the style, must follow the tuner's sliders.
    CardView card(note, *model.cardHost(), 0, false, nullptr, &style);
    const int before = card.sizeHint().width();
    // Step 0 of the width slider is its minimum, 300.
    qobject_cast<QSlider *>(tuner.control(QStringLiteral("Width")))->setValue(0); // 300
    QApplication::processEvents();
    EXPECT_EQ(style.v().width, 300);
    EXPECT_LT(card.sizeHint().width(), before);
}

TEST_F(CardTunerTest, WindowClosingDropsUnsavedEditsAndKeepsTheViewState)
{
    CardStyle style(stylePath());
    CardTunerWindow owner(nullptr, &style);
    owner.show(&model);
    QWidget *window = owner.window();
    ASSERT_TRUE(window);
    EXPECT_EQ(window->windowTitle(), QStringLiteral("Card Tuner"));

    CardTuner *tuner = owner.tuner();
    // View state (backdrop and hints) and an unsaved width edit, to tell apart what closing keeps
    // from what it drops.
    tuner->setBackdrop(QStringLiteral("dark"));
    tuner->setHints(false);
    qobject_cast<QSlider *>(tuner->control(QStringLiteral("Width")))->setValue(10);
    EXPECT_NE(style.v(), style.saved());
    // Closing sets the live style back to the saved one. Nothing was saved, so no file appears.
    window->close();
    EXPECT_EQ(style.v(), style.saved());
    EXPECT_FALSE(QFileInfo::exists(stylePath()));

    // A second show reuses the same window and tuner, keeps backdrop and hints, and shows the
    // width back at 400.
    owner.show(&model);
    EXPECT_EQ(owner.window(), window);
    EXPECT_EQ(owner.tuner(), tuner);
    EXPECT_EQ(tuner->backdrop(), QStringLiteral("dark"));
    EXPECT_FALSE(tuner->hints());
    EXPECT_EQ(tuner->valueLabel(QStringLiteral("Width"))->text(), QStringLiteral("400"));
}

TEST_F(CardTunerTest, RendersOffscreen)
{
    CardStyle style(stylePath());
    CardTunerWindow owner(nullptr, &style);
    owner.show(&model);
    QApplication::processEvents();
    // saveArtifact writes the image under the given name and returns it for pixel checks.
    const QImage shot = saveArtifact(*owner.window(), QStringLiteral("card-tuner.png"));
    // The wallpaper backdrop is the gradient: orange at the top left of the preview.
    const QColor corner = shot.pixelColor(2, 2);
    EXPECT_GT(corner.red(), 200);
    EXPECT_LT(corner.blue(), 100);
    // The light and dark backdrops are only saved as images, not checked.
    for (const QString &backdrop : { QStringLiteral("light"), QStringLiteral("dark") }) {
        owner.tuner()->setBackdrop(backdrop);
        saveArtifact(*owner.window(), QStringLiteral("card-tuner-%1.png").arg(backdrop));
    }
}

TEST_F(CardTunerTest, TypefacesAreFontsThisMachineHas)
{
    CardStyle style(stylePath());
    CardTuner tuner(model.cardHost(), style);
    auto *picker = qobject_cast<QComboBox *>(tuner.control(QStringLiteral("Typeface")));
    ASSERT_TRUE(picker);
    // The families this machine's font database knows. Every picker label must be one of them.
    const QStringList families = QFontDatabase::families();
    for (int i = 0; i < picker->count(); ++i) {
        const QString label = picker->itemText(i);
        EXPECT_TRUE(families.contains(label)) << label.toStdString();
        // Picking it draws the cards in that family.
        emit picker->activated(i);
        // QFontInfo reports the family the font really resolved to, so this checks that the design
        // stored in the style draws in the labelled family.
        const QFont font = CardFont::make(13, 400, style.v().fontDesign);
        EXPECT_EQ(QFontInfo(font).family(), label);
    }
}

TEST_F(CardTunerTest, WindowFitsTheScreenWithItsSaveBar)
{
    // Bigger than any screen of the table only where the screen allows; the title bar and frame stay on it too.
    const std::tuple<QSize, QSize, QSize> sizes[] = {
        { QSize(1120, 820), QSize(1920, 1050), QSize(1120, 820) },
        { QSize(1120, 820), QSize(1280, 770), QSize(1120, 722) },
        { QSize(820, 520), QSize(800, 570), QSize(784, 520) },
    };
    // Worked from the table: 770 available gives 722, 48 less, and 800 available gives 784, 16
    // less, so the fit keeps 16 pixels of width and 48 of height for the frame and title bar. A
    // height of 520 already fits, since 570 − 48 = 522.
    for (const auto &[wanted, available, fitted] : sizes)
        EXPECT_EQ(CardTunerWindow::fitted(wanted, available), fitted);

    // The test's screen is 800 x 600, smaller than the tuner's usual size.
    CardStyle style(stylePath());
    CardTunerWindow owner(nullptr, &style);
    owner.show(&model);
    QApplication::processEvents();
    QWidget *window = owner.window();
    // Both the window and its minimum size must fit the available area, or the window manager
    // could not keep it on the screen.
    const QRect screen = window->screen()->availableGeometry();
    ASSERT_LT(screen.width(), 1120);
    EXPECT_LE(window->width(), screen.width());
    EXPECT_LE(window->height(), screen.height());
    EXPECT_LE(window->minimumWidth(), screen.width());
    EXPECT_LE(window->minimumHeight(), screen.height());
    // Save and Revert are wholly in the window, not scrolled or cut off.
    for (QPushButton *button : { owner.tuner()->saveButton(), owner.tuner()->revertButton() }) {
        // The button's rectangle, in the window's coordinates.
        const QRect inWindow(button->mapTo(window, QPoint()), button->size());
        EXPECT_TRUE(window->rect().contains(inWindow)) << button->text().toStdString();
        // A visible region equal to the whole button means no parent, such as a scroll area, clips
        // any of it.
        EXPECT_EQ(button->visibleRegion().boundingRect(), button->rect()) << button->text().toStdString();
    }
}

TEST_F(CardTunerTest, EscapeClosesTheWindow)
{
    CardStyle style(stylePath());
    CardTunerWindow owner(nullptr, &style);
    owner.show(&model);
    ASSERT_TRUE(owner.window()->isVisible());
    // With the focus on a slider of the form, as after a drag.
    QWidget *slider = owner.tuner()->control(QStringLiteral("Width"));
    // The key goes to the slider, not the window, so the slider must pass Escape on for the window
    // to close.
    QTest::keyClick(slider, Qt::Key_Escape);
    EXPECT_FALSE(owner.window()->isVisible());
}

TEST(CardTunerWindow, SavedFrameIsFittedToTheAvailableArea)
{
    // A 1280 x 800 screen under a 28 pixel panel, and a second screen to its right.
    const QRect underPanel(0, 28, 1280, 772), second(1280, 0, 1920, 1050);
    // Traced: y 19 is above the panel's top at 28, so the frame moves to 28, and 28 + 752 = 780
    // still fits under 800. Past the edges, 1000 + 600 exceeds 1280, giving x 680, and 700 + 400
    // exceeds 800, giving y 400. A width of 2000 is cut to 1280 at x 0.
    const std::tuple<QRect, QRect, QRect> frames[] = {
        // Wholly in the area: as it was.
        { QRect(100, 60, 1136, 700), underPanel, QRect(100, 60, 1136, 700) },
        // Its title bar under the panel: moved down, not shrunk.
        { QRect(100, 19, 1136, 752), underPanel, QRect(100, 28, 1136, 752) },
        // Taller than the area: as tall as the area, from its top.
        { QRect(40, 0, 1136, 900), underPanel, QRect(40, 28, 1136, 772) },
        // Past the right and bottom edges: moved back in.
        { QRect(1000, 700, 600, 400), underPanel, QRect(680, 400, 600, 400) },
        // Wider than the area and left of it.
        { QRect(-50, 100, 2000, 500), underPanel, QRect(0, 100, 1280, 500) },
        // Left of the second screen's area.
        { QRect(1200, 50, 600, 400), second, QRect(1280, 50, 600, 400) },
    };
    for (const auto &[frame, available, fitted] : frames)
        EXPECT_EQ(CardTunerWindow::fitted(frame, available), fitted)
            << frame.y() << " " << frame.height() << " in " << available.y() << " " << available.height();
}

TEST_F(CardTunerTest, ReopensWhollyOnTheScreen)
{
    CardStyle style(stylePath());
    // A bare widget, used only to learn the available geometry of the screen windows open on.
    QWidget probe;
    const QRect available = probe.screen()->availableGeometry();
    // Saved sticking out past the bottom, past the right, and above the top; the screen is just wide enough.
    ASSERT_GE(available.width(), 784 + 16);
    const QRect saved[] = {
        QRect(0, available.bottom() - 300, 784, 560),
        QRect(available.right() - 400, 40, 784, 560),
        QRect(0, available.top() - 30, 784, 560),
    };
    for (const QRect &frame : saved) {
        QSize size; // as the window took it, within its minimum
        {
            // The inner block destroys the first owner before the second is built, so the second
            // can only start from the frame the first closed with.
            CardTunerWindow owner(nullptr, &style);
            owner.show(&model);
            owner.window()->setGeometry(frame);
            QApplication::processEvents();
            size = owner.window()->size();
            owner.window()->close();
        }
        CardTunerWindow again(nullptr, &style);
        again.show(&model);
        QApplication::processEvents();
        // frameGeometry includes the title bar and frame, which must also lie within the available
        // area.
        const QRect shown = again.window()->frameGeometry();
        EXPECT_TRUE(available.contains(shown)) << frame.x() << "," << frame.y() << " shows at " << shown.x() << ","
                                               << shown.y() << " " << shown.width() << "x" << shown.height();
        // Moved, not shrunk, where the screen has room for it.
        EXPECT_EQ(again.window()->size(), size);
    }
}
