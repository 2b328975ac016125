#include "setup/GlassPanes.h"
#include "setup/SetupWisp.h"
#include "setup/Wisp.h"
#include "setup/WispLook.h"

#include "TempHome.h"

#include <QCoreApplication>
#include <QDir>
#include <QImage>
#include <QPainter>
#include <QPainterPath>

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <numbers>

namespace {

constexpr double referenceDate = 978307200;

QList<QPointF> square()
{
    return { { 0, 0 }, { 10, 0 }, { 10, 10 }, { 0, 10 } };
}

int opaquePixels(const QImage &image)
{
    int n = 0;
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x)
            n += qAlpha(image.pixel(x, y)) > 16;
    return n;
}

}

TEST(GlassPanes, SvgPathReadsMovesLinesCurvesAndCloses)
{
    EXPECT_TRUE(GlassPanes::svgPath(u"").isEmpty());

    const QPainterPath triangle = GlassPanes::svgPath(u"M 0 0 L 10,0\nL 0 10 Z");
    EXPECT_EQ(Wisp::flatten(triangle), (QList<QPointF> { { 0, 0 }, { 10, 0 }, { 0, 10 } }));
    // Closed: the path returns to its start.
    EXPECT_EQ(triangle.currentPosition(), QPointF(0, 0));
    EXPECT_EQ(triangle.elementCount(), 4);

    // A run of groups repeats the command; H and lower-case commands add nothing and skip their numbers.
    const QPainterPath skipped = GlassPanes::svgPath(u"M 1 2 H 40 l 5 5 L 3 4 5 6");
    EXPECT_EQ(Wisp::flatten(skipped), (QList<QPointF> { { 1, 2 }, { 3, 4 }, { 5, 6 } }));

    const QPainterPath curve = GlassPanes::svgPath(u"M0 0C0 10 10 10 10 0");
    ASSERT_EQ(curve.elementCount(), 4);
    EXPECT_EQ(curve.elementAt(1).type, QPainterPath::CurveToElement);
    EXPECT_EQ(curve.currentPosition(), QPointF(10, 0));

    // What cannot be read is dropped, not looped on.
    EXPECT_EQ(Wisp::flatten(GlassPanes::svgPath(u"M 1 x 2 . L 7 8 #")).last(), QPointF(7, 8));
}

TEST(GlassPanes, OutlineFillsItsDesignFrame)
{
    EXPECT_EQ(GlassPanes::body().boundingRect(), QRectF(239, 152, 335, 533));
    const QRectF edge = GlassPanes::edge().boundingRect();
    EXPECT_DOUBLE_EQ(edge.right(), 624);
    EXPECT_DOUBLE_EQ(edge.bottom(), 693);
    // The edge shows beyond the body's right and lower sides only.
    EXPECT_GT(edge.left(), 239);
    EXPECT_GT(edge.top(), 152);
}

TEST(Wisp, PressBounces)
{
    const std::pair<double, double> cases[]
        = { { -1, 1 }, { 0, 1 }, { 0.08, 0.91 }, { 0.16, 0.82 }, { 0.32, 1.08 }, { 0.45, 1 }, { 3, 1 } };
    for (const auto &[t, scale] : cases)
        EXPECT_NEAR(Wisp::press(t), scale, 1e-9) << t;
}

TEST(Wisp, AlongWalksTheClosedPolygon)
{
    const QList<QPointF> points = square();
    EXPECT_DOUBLE_EQ(Wisp::perimeter(points), 40);
    EXPECT_EQ(Wisp::along(points, 40), QPointF(0, 0));
    EXPECT_EQ(Wisp::along(points, 15), QPointF(10, 5));
    // The closing side counts: 35 is halfway down it.
    EXPECT_EQ(Wisp::along(points, 35), QPointF(0, 5));
    // Negative distances count back from the end.
    EXPECT_EQ(Wisp::along(points, -5), QPointF(0, 5));
    EXPECT_EQ(Wisp::along(points, -45), QPointF(0, 5));
    EXPECT_EQ(Wisp::along({}, 3), QPointF());
    EXPECT_EQ(Wisp::along({ { 2, 2 } }, 3), QPointF(2, 2));
}

TEST(Wisp, FlattenSamplesCubicsEightTimes)
{
    QPainterPath path;
    path.moveTo(0, 0);
    path.cubicTo(0, 10, 10, 10, 10, 0);
    path.closeSubpath();
    const QList<QPointF> points = Wisp::flatten(path);
    ASSERT_EQ(points.size(), 9);
    EXPECT_EQ(points[4], QPointF(5, 7.5)); // t = 1/2
    EXPECT_EQ(points.last(), QPointF(10, 0));
}

TEST(WispLook, MarkIsCentredAndFloats)
{
    const WispLook look = SetupWisp::look();
    const QSizeF size(130, 76);
    const auto at = [&](double t) { return look.centre(size, referenceDate + t); };
    EXPECT_NEAR(at(0).y(), 38, 1e-9);
    EXPECT_NEAR(at(std::numbers::pi / 4).y(), 38 + 3.6, 1e-9);
    EXPECT_NEAR(at(3 * std::numbers::pi / 4).y(), 38 - 3.6, 1e-9);
    EXPECT_DOUBLE_EQ(at(1).x(), 65);

    // The whole two-pane mark is centred; the front body is 42·scale points tall.
    const QTransform t = look.transform({ 65, 38 });
    const QRectF front = t.map(GlassPanes::body()).boundingRect();
    EXPECT_NEAR(front.height(), 37.8, 1e-9);
    const QRectF mark = t.mapRect(QRectF(QPointF(239, 152), QPointF(784, 853)));
    EXPECT_NEAR(mark.center().x(), 65, 1e-9);
    EXPECT_NEAR(mark.center().y(), 38, 1e-9);
    // The back pane lies 160 design units right and down.
    const QRectF back = QTransform(t).translate(160, 160).map(GlassPanes::body()).boundingRect();
    EXPECT_NEAR(back.left() - front.left(), 160 * 42 * 0.9 / 533, 1e-9);
}

TEST(WispLook, CachedFrameMatchesAFreshDrawing)
{
    // The cache moves the soft layers with the mark; a frame drawn from it looks like one drawn afresh.
    const WispLook look = SetupWisp::look();
    WispLook::Cache cache;
    QImage fresh(130, 76, QImage::Format_ARGB32_Premultiplied), cached = fresh;
    for (const double t : { 0.0, std::numbers::pi / 4 }) {
        fresh.fill(Qt::transparent);
        cached.fill(Qt::transparent);
        {
            QPainter p(&fresh);
            look.draw(p, QSizeF(130, 76), referenceDate + t);
        }
        {
            QPainter p(&cached);
            look.draw(p, QSizeF(130, 76), referenceDate + t, &cache);
        }
        int far = 0;
        for (int y = 0; y < 76; ++y)
            for (int x = 0; x < 130; ++x)
                far += std::abs(qAlpha(fresh.pixel(x, y)) - qAlpha(cached.pixel(x, y))) > 24;
        EXPECT_LT(far, 20) << t;
        EXPECT_GT(opaquePixels(cached), 400);
    }
    EXPECT_EQ(cache.size, QSizeF(130, 76));

    // However many frames, at most one picture per quarter pixel is ever drawn.
    for (int frame = 0; frame < 120; ++frame) {
        QPainter p(&cached);
        look.draw(p, QSizeF(130, 76), referenceDate + frame / 60.0, &cache);
    }
    EXPECT_TRUE(std::all_of(cache.phases.begin(), cache.phases.end(), [](const QImage &i) { return !i.isNull(); }));
}

TEST(SetupWisp, AnimatesOnlyWhileShown)
{
    QWidget window;
    window.resize(200, 100);
    auto *wisp = new SetupWisp(&window);
    EXPECT_FALSE(wisp->animating());
    window.show();
    EXPECT_TRUE(wisp->animating());
    window.hide();
    EXPECT_FALSE(wisp->animating());
    window.show();
    EXPECT_TRUE(wisp->animating());
    window.showMinimized();
    QCoreApplication::processEvents();
    window.hide();
    EXPECT_FALSE(wisp->animating());

    wisp->setClock([] { return referenceDate; });
    const QImage image = wisp->grab().toImage();
    EXPECT_EQ(image.size(), QSize(130, 76) * image.devicePixelRatio());
    EXPECT_GT(opaquePixels(image), 400);
    const QString dir = TestPaths::buildDir() + QStringLiteral("/test-artifacts");
    QDir().mkpath(dir);
    image.save(dir + QStringLiteral("/setup-orb.png"));
}

TEST(SetupWisp, RepaintsOnlyWhenTheMarkMoved)
{
    // A placement is a quarter of a device pixel; the mark floats fastest through the middle of its path.
    const WispLook look = SetupWisp::look();
    const QSizeF size(130, 76);
    EXPECT_EQ(look.placement(size, referenceDate, 1), (WispLook::Placement { 0, 0 }));
    EXPECT_EQ(look.placement(size, referenceDate + 0.01, 1), (WispLook::Placement { 0, 0 }));
    EXPECT_EQ(look.placement(size, referenceDate + 0.05, 1), (WispLook::Placement { 0, 1 }));
    EXPECT_EQ(look.placement(size, referenceDate + std::numbers::pi / 4, 1), (WispLook::Placement { 3, 2 }));
    EXPECT_EQ(look.placement(size, referenceDate + std::numbers::pi / 4, 2), (WispLook::Placement { 7, 1 }));

    QWidget window;
    window.resize(200, 100);
    auto *wisp = new SetupWisp(&window);
    double now = referenceDate;
    wisp->setClock([&] { return now; });
    EXPECT_TRUE(wisp->frameDue()); // never painted
    window.show();
    wisp->grab();
    EXPECT_FALSE(wisp->frameDue());
    now += 0.01;
    EXPECT_FALSE(wisp->frameDue());
    now += 0.04;
    EXPECT_TRUE(wisp->frameDue());

    // Between moves the mark sleeps: a frame or two through the middle of its float, many at its ends, never
    // longer than the cap.
    const double frame = 1 / 60.0;
    EXPECT_LE(look.framesUntilMoved(size, referenceDate, 1, frame, 30), 3);
    EXPECT_GE(look.framesUntilMoved(size, referenceDate + std::numbers::pi / 4, 1, frame, 30), 8);
    EXPECT_EQ(look.framesUntilMoved(size, referenceDate + std::numbers::pi / 4, 1, frame, 5), 5);
    const int frames = look.framesUntilMoved(size, referenceDate + 1, 1, frame, 30);
    EXPECT_NE(look.placement(size, referenceDate + 1 + frames * frame, 1), look.placement(size, referenceDate + 1, 1));
    EXPECT_EQ(
        look.placement(size, referenceDate + 1 + (frames - 1) * frame, 1), look.placement(size, referenceDate + 1, 1));
}
