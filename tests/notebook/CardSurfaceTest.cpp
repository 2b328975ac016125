/*
 * Checks the card building blocks below the card view. WrapRow places items left to right and
 * wraps them into rows, both as plain arithmetic and as a Qt layout. WorkingDots makes an opacity
 * wave over three dots and runs its timer only when active and shown. CardGlass paints a material
 * with its edge, shadow and tint; its shadow image is cached per shape. CardSurface's prepared
 * image must equal direct painting, and CardButton is checked for its size, click action and edge
 * colour. Most checks read single pixels of images rendered into a transparent buffer.
 */
#include "notebook/CardSurface.h"
#include "notebook/CardButton.h"
#include "notebook/CardGlass.h"
#include "notebook/WorkingDots.h"
#include "notebook/WrapRow.h"

#include "core/Theme.h"

#include <QImage>
#include <QPainter>
#include <QWidget>

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <optional>

namespace {

using Row = WrapRow::Row;
// An infinite width means that nothing ever wraps.
constexpr double unlimited = std::numeric_limits<double>::infinity();

// Builds a QSizeF list from (width, height) pairs so the tables below stay short.
QList<QSizeF> sizes(std::initializer_list<std::pair<double, double>> list)
{
    QList<QSizeF> out;
    for (const auto &[w, h] : list)
        out.append(QSizeF(w, h));
    return out;
}

// Each Row lists item indexes, its top, its width and its height; spacing applies both between
// items and between rows. In the first case 40 + 14 + 40 = 94 fits in 100, but adding 14 + 30
// gives 138, so the third item wraps. Its row starts at 12 + 14 = 26, 12 being the tallest item of
// the first row. An item wider than the limit still gets a row of its own, with tops 0, 5 + 4 = 9
// and 9 + 9 + 4 = 22.
TEST(WrapRowArrange, Table)
{
    const struct
    {
        const char *name;
        QList<QSizeF> sizes;
        double spacing;
        double width;
        QList<Row> rows;
    } cases[] = {
        { "third view wraps", sizes({ { 40, 10 }, { 40, 12 }, { 30, 8 } }), 14, 100,
            { Row { { 0, 1 }, 0, 94, 12 }, Row { { 2 }, 26, 30, 8 } } },
        { "exact fit stays on the row", sizes({ { 40, 10 }, { 46, 10 } }), 14, 100, { Row { { 0, 1 }, 0, 100, 10 } } },
        { "one point over wraps", sizes({ { 40, 10 }, { 47, 10 } }), 14, 100,
            { Row { { 0 }, 0, 40, 10 }, Row { { 1 }, 24, 47, 10 } } },
        { "too wide gets a row of its own", sizes({ { 20, 5 }, { 300, 9 }, { 20, 5 } }), 4, 100,
            { Row { { 0 }, 0, 20, 5 }, Row { { 1 }, 9, 300, 9 }, Row { { 2 }, 22, 20, 5 } } },
        { "too wide first", sizes({ { 300, 9 } }), 4, 100, { Row { { 0 }, 0, 300, 9 } } },
        { "no views", {}, 14, 100, {} },
        { "unlimited width", sizes({ { 40, 10 }, { 40, 10 }, { 40, 10 } }), 5, unlimited,
            { Row { { 0, 1, 2 }, 0, 130, 10 } } },
    };
    for (const auto &c : cases)
        EXPECT_EQ(WrapRow::arrange(c.sizes, c.spacing, c.width), c.rows) << c.name;
}

// With a width, fit reports that full width and the summed row heights plus gaps (12 + 14 + 8).
// With nullopt, everything sits on one row. With no items the height is 0 and the width is the
// given one, or 0.
TEST(WrapRowArrange, Fit)
{
    const QList<QSizeF> three = sizes({ { 40, 10 }, { 40, 12 }, { 30, 8 } });
    EXPECT_EQ(WrapRow::fit(three, 14, 100), QSizeF(100, 12 + 14 + 8));
    EXPECT_EQ(WrapRow::fit(three, 14, std::nullopt), QSizeF(40 + 14 + 40 + 14 + 30, 12));
    EXPECT_EQ(WrapRow::fit({}, 14, 100), QSizeF(100, 0));
    EXPECT_EQ(WrapRow::fit({}, 14, std::nullopt), QSizeF(0, 0));
}

// A widget whose sizeHint is fixed, so the layout's positions can be predicted exactly.
class FixedBox : public QWidget
{
public:
    FixedBox(QSize size, QWidget *parent)
        : QWidget(parent)
        , m_size(size)
    { }
    QSize sizeHint() const override { return m_size; }

private:
    QSize m_size;
};

// heightForWidth(100) wraps the third box, while sizeHint reports the unwrapped single row. After
// setGeometry at (5, 7), b sits at x 5 + 40 + 14 = 59 and c drops to 7 + 20 + 14 = 41, because the
// taller b sets the first row's height.
TEST(WrapRowLayout, PlacesViewsTopAlignedAtIdealSize)
{
    QWidget host;
    auto *row = new WrapRow(14, &host);
    auto *a = new FixedBox({ 40, 10 }, &host);
    auto *b = new FixedBox({ 40, 20 }, &host);
    auto *c = new FixedBox({ 30, 8 }, &host);
    row->addWidget(a);
    row->addWidget(b);
    row->addWidget(c);
    EXPECT_EQ(row->heightForWidth(100), 20 + 14 + 8);
    EXPECT_EQ(row->sizeHint(), QSize(40 + 14 + 40 + 14 + 30, 20));
    row->setGeometry(QRect(5, 7, 100, 100));
    EXPECT_EQ(a->geometry(), QRect(5, 7, 40, 10));
    EXPECT_EQ(b->geometry(), QRect(59, 7, 40, 20)) << "same top as its neighbour, not centred";
    EXPECT_EQ(c->geometry(), QRect(5, 7 + 34, 30, 8));
}

TEST(WorkingDots, AWaveRunsLeftToRight)
{
    // Sampled over a little more than two cycles: each dot swings between a dim 0.35 and full opacity, once a
    // cycle (about 1.57 s), and brightens a little after the dot on its left.
    constexpr double step = 0.0005;
    // The first peak time of each dot, with -1 meaning not seen yet; a second peak is tracked for
    // dot 0 only, to measure the period.
    double firstPeak[3] = { -1, -1, -1 };
    double secondPeak = -1;
    for (int i = 0; i < 3; ++i) {
        double lowest = 1, highest = 0;
        for (double t = 0; t < 3.3; t += step) {
            const double o = WorkingDots::opacity(i, t, true);
            lowest = std::min(lowest, o);
            highest = std::max(highest, o);
            // A peak is a sample above the one before and not below the one after; the ≥ lets a
            // flat top count once, at its first sample.
            const bool peak
                = o > WorkingDots::opacity(i, t - step, true) && o >= WorkingDots::opacity(i, t + step, true);
            if (peak && firstPeak[i] < 0)
                firstPeak[i] = t;
            else if (peak && i == 0 && secondPeak < 0 && t > firstPeak[0] + step)
                secondPeak = t;
        }
        EXPECT_DOUBLE_EQ(lowest, 0.35) << i;
        EXPECT_NEAR(highest, 1.0, 1e-6) << i;
    }
    EXPECT_LT(firstPeak[0], firstPeak[1]);
    EXPECT_LT(firstPeak[1], firstPeak[2]);
    // Equal gaps between successive dots' peaks, within two samples.
    EXPECT_NEAR(firstPeak[1] - firstPeak[0], firstPeak[2] - firstPeak[1], 2 * step); // evenly spaced
    EXPECT_LT(firstPeak[2] - firstPeak[0], secondPeak - firstPeak[0]); // the wave has left the row before it returns
    EXPECT_NEAR(secondPeak - firstPeak[0], 1.57, 0.01);
    // Inactive, the dots stand still and dim.
    for (int i = 0; i < 3; ++i)
        for (double t : { 0.0, 0.4, 1.1 })
            EXPECT_DOUBLE_EQ(WorkingDots::opacity(i, t, false), 0.3);
    // The wave's clock counts from 1 January 2001.
    EXPECT_DOUBLE_EQ(WorkingDots::referenceTime(978307200 + 5), 5);
}

// The size hint of 27 × 6 is three 6-point dots with two 4.5-point gaps. Animation needs both
// active and shown: activating a hidden widget does not start it, and hiding stops it even while
// active.
TEST(WorkingDots, TimerRunsOnlyWhileActiveAndVisible)
{
    WorkingDots dots;
    dots.setDotSize(6);
    EXPECT_EQ(dots.sizeHint(), QSize(27, 6));
    dots.setActive(true);
    EXPECT_FALSE(dots.isAnimating()) << "not shown yet";
    dots.show();
    EXPECT_TRUE(dots.isAnimating());
    dots.setActive(false);
    EXPECT_FALSE(dots.isAnimating());
    dots.setActive(true);
    dots.hide();
    EXPECT_FALSE(dots.isAnimating());
}

// At opacity 0.3 a white dot has an alpha near 76. With 10-point dots in a 45-wide widget, x = 13
// falls in the gap between the first dot (0 to 10) and the second, which starts at 17.5.
TEST(WorkingDots, InactiveDotsAreDimAndEqual)
{
    WorkingDots dots;
    dots.setDotSize(10);
    dots.setColor(Qt::white);
    dots.resize(45, 10);
    QImage image(dots.size(), QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    dots.render(&image, {}, {}, QWidget::DrawChildren);
    // Centres of the three dots, 17.5 apart.
    for (int x : { 5, 22, 40 })
        EXPECT_NEAR(qAlpha(image.pixel(x, 5)), 0.3 * 255, 3) << x;
    EXPECT_EQ(qAlpha(image.pixel(13, 5)), 0) << "gap between dots";
}

// Paints the below layer, then the above layer, onto a transparent image, so alpha shows exactly
// what the glass covers.
QImage renderGlass(const CardGlass &glass, QSize size)
{
    QImage image(size, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    QPainter p(&image);
    glass.paintBelow(p);
    glass.paintAbove(p);
    return image;
}

// The shape is a 200 × 100 rounded rectangle at (40, 40), so its bottom edge is at y = 140. The
// tests sample its centre (140, 90), the top edge (140, 40) against a point inside (140, 60),
// points below y = 140 for shadow, and the far corner (2, 2).
CardGlass cardGlass(const QString &material)
{
    CardGlass glass;
    QPainterPath shape;
    shape.addRoundedRect(QRectF(40, 40, 200, 100), 24, 24);
    glass.shape = shape;
    glass.material = material;
    return glass;
}

// Solid is fully opaque inside, paints nothing outside the shape, has an edge pixel equal to the
// interior and reports null shadow margins.
TEST(CardGlass, SolidIsOpaqueWithoutEdgeOrShadow)
{
    const QImage image = renderGlass(cardGlass(QStringLiteral("solid")), { 280, 200 });
    EXPECT_EQ(qAlpha(image.pixel(140, 90)), 255);
    EXPECT_EQ(qAlpha(image.pixel(140, 150)), 0) << "no shadow below";
    EXPECT_EQ(image.pixel(140, 40), image.pixel(140, 60)) << "no edge line";
    EXPECT_TRUE(cardGlass(QStringLiteral("solid")).shadowMargins().isNull());
}

// Translucent only over the compositor's blur: unblurred, what lies behind would read through sharp.
TEST(CardGlass, OtherMaterialsGetEdgeAndShadow)
{
    // Every non-solid material, including an unknown name, is checked in both themes and both blur
    // states; unblurred, the interior must be fully opaque.
    for (const bool overBlur : { true, false }) {
        for (const bool dark : { true, false }) {
            for (const QString &material : { QStringLiteral("hud"), QStringLiteral("glass"),
                     QStringLiteral("clearGlass"), QStringLiteral("mystery") }) {
                const std::string name = material.toStdString() + (overBlur ? ", over blur" : ", unblurred")
                    + (dark ? ", dark" : ", light");
                CardGlass glass = cardGlass(material);
                glass.overBlur = overBlur;
                glass.dark = dark;
                // The bubbles' light shade: the faintest layer over the material.
                glass.dim = dark ? 0.68 : 0.82;
                glass.shadeWhite = dark ? 0 : 0.97;
                const QImage image = renderGlass(glass, { 280, 200 });
                const int inside = qAlpha(image.pixel(140, 90));
                EXPECT_GT(inside, 0) << name;
                if (overBlur)
                    EXPECT_LT(inside, 255) << "translucent: " << name;
                else
                    EXPECT_EQ(inside, 255) << "opaque: " << name;
                // y = 146 lies 6 points below the shape, where only a shadow can paint.
                EXPECT_GT(qAlpha(image.pixel(140, 146)), 0) << "shadow below: " << name;
                EXPECT_NE(image.pixel(140, 40), image.pixel(140, 60)) << "edge line: " << name;
                EXPECT_EQ(qAlpha(image.pixel(2, 2)), 0) << "far corner stays clear: " << name;
            }
        }
    }
}

// Without a tint the solid fill is grey (red equals green); a red tint at strength 0.5 must raise
// red by more than 50.
TEST(CardGlass, TintOnlyWhenGiven)
{
    CardGlass plain = cardGlass(QStringLiteral("solid"));
    CardGlass tinted = plain;
    tinted.tint = QColor(255, 0, 0);
    tinted.tintStrength = 0.5;
    const QRgb without = renderGlass(plain, { 280, 200 }).pixel(140, 90);
    const QRgb with = renderGlass(tinted, { 280, 200 }).pixel(140, 90);
    EXPECT_EQ(qRed(without), qGreen(without)) << "shade layer alone is grey";
    EXPECT_GT(qRed(with), qRed(without) + 50);
}

// An equal cacheKey means the second call returned the same image data rather than drawing again.
// The centre is transparent because the shadow is cut away under the surface.
TEST(CardGlass, ShadowImageIsCachedPerShape)
{
    const CardGlass glass = cardGlass(QStringLiteral("hud"));
    const QImage first = CardGlass::shadowImage(glass.shape);
    const QImage again = CardGlass::shadowImage(glass.shape);
    EXPECT_EQ(first.cacheKey(), again.cacheKey());
    EXPECT_EQ(qAlpha(first.pixel(first.width() / 2, first.height() / 2)), 0) << "cut out under the surface";
}

// Cards taller than the kept surface are copied together from it: each must be the very image painting it
// gives, whatever the look, the height and the screen's scale.
TEST(CardSurface, MadeAsPainted)
{
    CardStyleValues glass;
    CardStyleValues solid;
    solid.material = QStringLiteral("solid");
    CardStyleValues round;
    round.cornerRadius = 40;
    // The shadow colour is black at 35% opacity; looks without a shadow pass transparent instead.
    const QColor black = QColor::fromRgbF(0, 0, 0, 0.35f);
    const struct
    {
        const char *name;
        CardStyleValues style;
        bool dark;
        std::optional<QColor> tint;
        QColor border;
        double borderWidth;
        double shadow;
    } looks[] = {
        { "glass, thin border, small shadow", glass, true, std::nullopt, QColor(255, 255, 255, 40), 1, 4 },
        { "light, tinted, alert border", glass, false, QColor(10, 132, 255, 90), QColor(255, 69, 58), 2, 4 },
        { "solid, no shadow", solid, true, std::nullopt, QColor(255, 255, 255, 40), 1, 0 },
        { "round corners, large shadow", round, true, QColor(48, 209, 88, 60), QColor(255, 255, 255, 40), 1, 30 },
    };
    // Four looks at three pixel ratios and seven heights. The card rectangle is inset 14 at the
    // sides and 14 top and bottom in total (10 above), inside a 428-wide widget.
    for (const auto &look : looks) {
        for (const qreal ratio : { 1.0, 2.0, 1.5 }) {
            for (const int height : { 60, 129, 130, 145, 171, 240, 613 }) {
                const QSize size(428, height);
                const CardSurface surface { size, QRect(14, 10, 400, height - 28), ratio, look.style, look.dark,
                    look.tint, look.border, look.borderWidth, look.shadow > 0 ? black : QColor(Qt::transparent),
                    look.shadow, look.shadow / 3 };
                const QImage made = surface.make();
                // The image is the logical size times the ratio, rounded. For example, 428 × 129
                // at 1.5 is 642 × 193.5, which rounds to 642 × 194.
                EXPECT_EQ(made.size(), (QSizeF(size) * ratio).toSize()) << look.name << " " << height << " " << ratio;
                EXPECT_EQ(made.devicePixelRatio(), ratio) << look.name;
                // QImage equality compares every pixel, so a prepared image must match direct
                // painting exactly, not merely closely.
                EXPECT_TRUE(made == surface.paint()) << look.name << " " << height << " " << ratio;
            }
        }
    }
}

// The size hint is the text's advance plus 18 by the font height plus 8. The button takes no focus
// and runs its action once per click. Its top-middle pixel is drawn in Theme::border.
TEST(CardButton, SizeAndAction)
{
    int clicks = 0;
    CardButton button(QStringLiteral("Retry"), [&] { ++clicks; });
    const QSize size = button.sizeHint();
    const QFontMetrics metrics(button.font());
    EXPECT_EQ(size.width(), metrics.horizontalAdvance(QStringLiteral("Retry")) + 18);
    EXPECT_EQ(size.height(), metrics.height() + 8);
    EXPECT_EQ(button.focusPolicy(), Qt::NoFocus);
    button.click();
    EXPECT_EQ(clicks, 1);
    button.resize(size);
    const QImage image = button.grab().toImage();
    EXPECT_EQ(QColor(image.pixel(size.width() / 2, 0)).rgb(), QColor(Theme::border).rgb()) << "edge";
}

} // namespace
