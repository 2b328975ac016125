/*
 * Puts the dock into named demo states and draws them offscreen. names lists the states show
 * understands; show sets the host and dock values for one of them and then signals that the inputs
 * changed. conversation builds a fixed transcript for the transcript demo. render builds a fresh
 * strip and side panel, places them as on a large screen and paints both into one transparent
 * image at twice the pixel density.
 */
#include "dock/DockDemos.h"

#include "call/Recap.h"
#include "dock/Dock.h"
#include "dock/DockHost.h"
#include "dock/DockSide.h"
#include "dock/DockStrip.h"

#include <QPainter>

namespace DockDemos {

QStringList names()
{
    return { QStringLiteral("transcript"), QStringLiteral("cards"), QStringLiteral("recap-error"),
        QStringLiteral("ask"), QStringLiteral("ask-empty"), QStringLiteral("problem"), QStringLiteral("working") };
}

QList<SpokenLine> conversation(double now)
{
    const QString rowan = QStringLiteral("Rowan Hale");
    const QString casey = QStringLiteral("Casey Morrow");
    const QList<std::pair<QString, QString>> pairs {
        { rowan, QStringLiteral("So the rewrite does screen sharing, webcam and audio.") },
        { rowan, QStringLiteral("Fifty or sixty frames a second.") },
        { casey, QStringLiteral("Wait, on the local network or over the internet?") },
        { rowan, QStringLiteral("Both. With Teo it added about twenty milliseconds.") },
        { casey, QStringLiteral("That's wild.") },
        { casey, QStringLiteral("Did it keep WebRTC?") },
        { rowan, QStringLiteral("No, it's from scratch, peer to peer only for now.") },
    };
    QList<SpokenLine> lines;
    // Two passes over the seven pairs give fourteen lines with ids 0 to 13; line i is at now − 100
    // + 12i, so the first is at now − 100 and the second at now − 88.
    for (int i = 0; i < 2 * int(pairs.size()); ++i) {
        const auto &[speaker, text] = pairs[i % pairs.size()];
        lines.append({ i, speaker, text, now - 100 + 12.0 * i });
    }
    return lines;
}

namespace {
void open(Dock &dock, Dock::Drawer drawer)
{
    // Sets rather than toggles, so showing the same demo twice leaves its drawer open.
    if (dock.drawer() != drawer)
        dock.setDrawer(drawer);
}
}

bool show(DockHost &host, Dock &dock, const QString &name, double now)
{
    if (name == QLatin1String("transcript")) {
        host.setPeek(conversation(now));
        open(dock, Dock::Drawer::transcript);
    } else if (name == QLatin1String("cards")) {
        open(dock, Dock::Drawer::cards);
    } else if (name == QLatin1String("recap-error")) {
        // Without a recap the recap drawer still opens, with no problem set.
        if (Recap *recap = host.recap())
            recap->setProblem(QStringLiteral("Couldn't run the recap: the agent didn't answer."));
        open(dock, Dock::Drawer::recap);
    } else if (name == QLatin1String("ask")) {
        host.askDemo(QStringLiteral("What did we decide about the release date for the Windows build?"));
    } else if (name == QLatin1String("ask-empty")) {
        host.askDemo(QString());
    } else if (name == QLatin1String("problem")) {
        dock.setDemoProblem(
            QStringLiteral("Couldn't reach Claude Code: the agent stopped. It restarts on the next call."));
    } else if (name == QLatin1String("working")) {
        dock.setDemoWorking(QStringLiteral("Researching"));
    } else {
        return false;
    }
    // Emitted for every known name, so the views repaint even when a setter found nothing to
    // change.
    emit dock.inputsChanged();
    return true;
}

QImage render(DockHost &host, Dock &dock, bool dark, double now)
{
    // New widgets are built for the image; the live panels are left untouched.
    DockStrip strip(dock, host);
    strip.setDark(dark);
    strip.render(now);
    DockSide side(dock, host);
    side.setDark(dark);
    side.render(now);
    const QSize sideSize = side.sizeHint();
    // The side panel is sized to its hint before it is placed and painted.
    side.resize(sideSize);

    // As on a screen large enough for both, the strip at the middle of its edge.
    const QRect screen(0, 0, 2000, 2000);
    const QRect stripFrame = DockGeometry::stripFrame(screen, dock.edge(), 0.5);
    const DockGeometry::Side sideFrame = DockGeometry::sideFrame(stripFrame, screen, dock.edge(), sideSize);
    QRect bounds = stripFrame;
    if (sideFrame.shown)
        bounds = bounds.united(sideFrame.frame);

    // At ratio 2 a 300 × 500 bounds gives a 600 × 1000 image, painted in the logical coordinates.
    const double ratio = 2;
    QImage image(bounds.size() * ratio, QImage::Format_ARGB32_Premultiplied);
    image.setDevicePixelRatio(ratio);
    image.fill(Qt::transparent);
    QPainter painter(&image);
    // The side panel lies over the strip panel, as on screen.
    static_cast<QWidget &>(strip).render(
        &painter, stripFrame.topLeft() - bounds.topLeft(), QRegion(), QWidget::DrawChildren);
    if (sideFrame.shown)
        static_cast<QWidget &>(side).render(
            &painter, sideFrame.frame.topLeft() - bounds.topLeft(), QRegion(), QWidget::DrawChildren);
    painter.end();
    return image;
}

} // namespace DockDemos
