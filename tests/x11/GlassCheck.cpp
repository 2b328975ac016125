// Runs the built program live on a real X server (with a window manager and a compositor) during a simulated
// call, above a window of sharp black and white stripes and then of plain grey: the glass of the strip, a card
// and the drawers shows the same pixels over both, so no text behind it can be read. Then, with the compositor
// announcing that it blurs behind windows that ask, an open drawer asks for blur over its glass only, and takes
// the request back when it closes.
#include "LiveRun.h"
#include "ScreenCheck.h"
#include "TestTools.h"

#include <QApplication>
#include <QDir>
#include <QPainter>
#include <QProcess>
#include <QRegularExpression>
#include <QScreen>

#include <cmath>
#include <cstdio>
#include <functional>
#include <tuple>

using namespace ScreenCheck;

namespace {

// The window below, in stripes as sharp as text or in the one grey of their mean.
class Backdrop : public Below
{
public:
    static constexpr QColor grey { 128, 128, 128 };

    void setStriped(bool striped)
    {
        m_striped = striped;
        update();
    }
    // Whether the screen shows the backdrop as it is now at a point no panel covers.
    bool showsAt(const QImage &shot, const QPoint &at) const
    {
        const QColor left = shot.pixelColor(at);
        const QColor right = shot.pixelColor(at + QPoint(2, 0));
        if (!m_striped)
            return left == grey && right == grey;
        return left != right && (left == Qt::black || left == Qt::white) && (right == Qt::black || right == Qt::white);
    }

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter p(this);
        if (!m_striped) {
            p.fillRect(rect(), grey);
            return;
        }
        p.fillRect(rect(), Qt::white);
        for (int x = 0; x < width(); x += 4)
            p.fillRect(x, 0, 2, height(), Qt::black);
    }

private:
    bool m_striped = true;
};

// The mean difference of two pictures over an area, per channel, as a share of the full range.
double meanDifference(const QImage &a, const QImage &b, const QRect &area)
{
    double sum = 0;
    qint64 count = 0;
    for (int y = area.top(); y <= area.bottom(); ++y) {
        for (int x = area.left(); x <= area.right(); ++x) {
            const QRgb p = a.pixel(x, y);
            const QRgb q = b.pixel(x, y);
            sum += std::abs(qRed(p) - qRed(q)) + std::abs(qGreen(p) - qGreen(q)) + std::abs(qBlue(p) - qBlue(q));
            count += 3;
        }
    }
    return count ? sum / (count * 255.0) : 1.0;
}

// The pictures of the screen over the stripes and over the grey, each once the backdrop shows it.
std::pair<QImage, QImage> overBoth(Backdrop &backdrop, const QPoint &bare)
{
    std::pair<QImage, QImage> shots;
    for (const bool striped : { true, false }) {
        backdrop.setStriped(striped);
        QImage shot;
        LiveRun::waitFor([&] { return backdrop.showsAt(shot = screen(), bare); }, TestTools::roomyMs);
        (striped ? shots.first : shots.second) = shot;
    }
    return shots;
}

// The numbers of a window's CARDINAL property; none when the window does not have it.
std::optional<QList<int>> cardinals(const QString &windowId, const QString &property)
{
    QProcess p;
    p.start(QStringLiteral("xprop"), { QStringLiteral("-id"), windowId, property });
    p.waitForFinished(TestTools::roomyMs);
    const QString out = QString::fromUtf8(p.readAllStandardOutput());
    if (!out.contains(QStringLiteral("(CARDINAL) =")))
        return std::nullopt;
    QList<int> numbers;
    for (const QString &n : out.section(QLatin1Char('='), 1).split(QLatin1Char(','), Qt::SkipEmptyParts))
        numbers.append(n.trimmed().toInt());
    return numbers;
}

bool openDrawer(const QRect &strip, int item, std::optional<QRect> &drawer)
{
    click(stripItem(strip, item));
    return LiveRun::waitFor(
        [&] {
            drawer = frameOf(QStringLiteral("Mellowin drawer"));
            return drawer && drawer->width() > 100 && drawer->height() > 60;
        },
        TestTools::roomyMs);
}

bool closeDrawer(const QPoint &away)
{
    click(away);
    return LiveRun::waitFor(
        [&] {
            const std::optional<QRect> drawer = frameOf(QStringLiteral("Mellowin drawer"));
            return !drawer || drawer->width() <= 1;
        },
        TestTools::roomyMs);
}

} // namespace

int main(int argc, char **argv)
{
    QApplication app(argc, argv);
    const QRect screenFrame = QGuiApplication::primaryScreen()->geometry();
    Backdrop backdrop;
    backdrop.setWindowTitle(QStringLiteral("Glass check below"));
    backdrop.showUnder();
    const QPoint bare(screenFrame.width() / 4, screenFrame.height() * 3 / 4);

    LiveRun run;
    if (!startOnScreen(run, { QStringLiteral("--live") }))
        return 1;
    startCall(run);
    std::optional<QRect> strip;
    LiveRun::waitFor(
        [&] { return (strip = frameOf(QStringLiteral("Mellowin strip"))).has_value(); }, TestTools::roomyMs);
    check(strip.has_value(), "the strip shows");
    if (!strip) {
        std::fputs(run.log().toUtf8().constData(), stdout);
        return 1;
    }
    const LiveRun::Result posted = run.tool(QStringLiteral("mellowin"),
        { QStringLiteral("note"),
            QStringLiteral(R"({"id":"n-plan","title":"Draft the rollout plan","body":"APAC first, then US."})") });
    std::optional<QRect> cards;
    check(posted.code == 0
            && LiveRun::waitFor(
                [&] {
                    cards = frameOf(QStringLiteral("Mellowin cards"));
                    return cards && cards->height() > 100;
                },
                TestTools::roomyMs),
        "the note shows as a card");

    // The glass of each panel, shrunk past its rounded corners; the card's top only (its countdown moves).
    struct Panel
    {
        const char *name;
        int stripItem; // the strip's button that opens it; -1 for none
        std::function<std::optional<QRect>()> glass;
    };
    const auto drawerGlass = [] {
        const std::optional<QRect> drawer = frameOf(QStringLiteral("Mellowin drawer"));
        // The drawer's glass sits 20 pixels inside its window, 12 on the side of the strip; corners of 22.
        return drawer ? std::optional<QRect>(drawer->adjusted(20 + 8, 20 + 8, -12 - 8, -20 - 8)) : std::nullopt;
    };
    const QList<Panel> panels {
        { "the strip", -1, [&] { return std::optional<QRect>(strip->adjusted(20 + 7, 20 + 7, -20 - 7, -20 - 7)); } },
        { "a card", -1,
            [&]() -> std::optional<QRect> {
                if (!cards)
                    return std::nullopt;
                const QRect card(cards->right() - 16 - 400 + 1, cards->top() + 14, 400, 64);
                return card.adjusted(9, 9, -9, 0);
            } },
        { "the transcript drawer", 2, drawerGlass },
        { "the cards drawer", 4, drawerGlass },
    };
    const QPoint away(screenFrame.width() / 3, screenFrame.height() / 2);
    for (const Panel &panel : panels) {
        std::optional<QRect> drawer;
        if (panel.stripItem >= 0 && !openDrawer(*strip, panel.stripItem, drawer)) {
            check(false, qPrintable(QStringLiteral("%1 opens").arg(QLatin1String(panel.name))));
            continue;
        }
        // Measured again until the panel has settled and been painted; glass that lets the stripes through never
        // gets under the mark.
        std::optional<QRect> glass;
        QImage striped, grey;
        double difference = 1.0;
        LiveRun::waitFor(
            [&] {
                glass = panel.glass();
                std::tie(striped, grey) = overBoth(backdrop, bare);
                difference = glass ? meanDifference(striped, grey, *glass) : 1.0;
                return difference < 0.01;
            },
            TestTools::roomyMs);
        std::printf("%s: %.2f %% apart over stripes and grey\n", panel.name, 100 * difference);
        if (glass && QDir().mkpath(QStringLiteral(MELLOWIN_BUILD_DIR "/test-artifacts/glass"))) {
            const QString file = QString::fromLatin1(panel.name).replace(QLatin1Char(' '), QLatin1Char('-'));
            striped.copy(glass->adjusted(-40, -40, 40, 40))
                .save(QStringLiteral(MELLOWIN_BUILD_DIR "/test-artifacts/glass/%1.png").arg(file));
        }
        check(glass && difference < 0.01,
            qPrintable(QStringLiteral("nothing behind %1 reads through").arg(QLatin1String(panel.name))));
        if (panel.stripItem >= 0)
            check(closeDrawer(away), "a click outside closes the drawer");
    }
    // The pictures differ where the stripes show: the measure sees what is behind a panel when it shows.
    {
        const auto [striped, grey] = overBoth(backdrop, bare);
        check(meanDifference(striped, grey, QRect(bare, QSize(200, 100))) > 0.4, "bare stripes differ from grey");
    }

    // A compositor that announces blur behind windows: the open drawer asks for it over its glass only, and no
    // more once it closes.
    run.stop();
    QProcess::execute(QStringLiteral("xprop"),
        { QStringLiteral("-root"), QStringLiteral("-f"), QStringLiteral("_KDE_NET_WM_BLUR_BEHIND_REGION"),
            QStringLiteral("32c"), QStringLiteral("-set"), QStringLiteral("_KDE_NET_WM_BLUR_BEHIND_REGION"),
            QStringLiteral("0") });
    if (!run.start({})) {
        std::puts("FAIL: the program did not start again");
        return 1;
    }
    LiveRun::waitFor(
        [&] { return (strip = frameOf(QStringLiteral("Mellowin strip"))).has_value(); }, TestTools::roomyMs);
    std::optional<QRect> drawer;
    check(strip && openDrawer(*strip, 4, drawer), "the cards button opens the drawer");
    const QStringList ids = visibleWindows(QStringLiteral("^Mellowin drawer$"));
    const QString drawerId = ids.value(0);
    std::optional<QList<int>> asked;
    LiveRun::waitFor(
        [&] { return (asked = cardinals(drawerId, QStringLiteral("_KDE_NET_WM_BLUR_BEHIND_REGION"))).has_value(); },
        TestTools::roomyMs);
    QRegion blurred;
    for (qsizetype i = 0; asked && i + 3 < asked->size(); i += 4)
        blurred += QRect(asked->at(i), asked->at(i + 1), asked->at(i + 2), asked->at(i + 3));
    const QRect surface = drawer ? QRect(QPoint(20, 20), drawer->size()).adjusted(0, 0, -20 - 12, -20 - 20) : QRect();
    check(asked && asked->size() % 4 == 0 && !blurred.isEmpty() && surface.contains(blurred.boundingRect())
            && blurred.contains(surface.center()) && !blurred.contains(surface.topLeft()),
        "the open drawer asks for blur over its rounded glass only");
    check(drawer && closeDrawer(away)
            && LiveRun::waitFor(
                [&] { return !cardinals(drawerId, QStringLiteral("_KDE_NET_WM_BLUR_BEHIND_REGION")).has_value(); },
                TestTools::roomyMs),
        "the closed drawer asks for no blur");
    return finish(run);
}
