/*
 * Keeps the dock's shared state and places its two panels. On construction it reads the saved
 * edge, position along the edge and screen name from settings. show makes the panels once a host
 * is set and places the strip; place computes the strip's frame on the chosen screen and then the
 * side panel's frame beside it. A drag is a run of dragChanged calls ended by one dragEnded, which
 * snaps the strip to the nearest edge of the screen under its centre and saves the result. Each
 * setter emits its own signal and inputsChanged only when the value really changes.
 */
#include "dock/Dock.h"

#include "core/Property.h"

#include "core/AgentWatch.h"
#include "dock/DockHost.h"
#include "dock/DockPanels.h"
#include "notebook/NotebookLog.h"

#include <QGuiApplication>
#include <QScreen>
#include <QSettings>

#include <cmath>

namespace {
const QString edgeKey = QStringLiteral("dockEdge");
const QString alongKey = QStringLiteral("dockAlong");
const QString displayKey = QStringLiteral("dockDisplay");
}

Dock::Dock(QObject *parent)
    : Dock(std::make_unique<QSettings>(), parent)
{ }

Dock::Dock(std::unique_ptr<QSettings> settings, QObject *parent)
    : QObject(parent)
    , m_settings(std::move(settings))
{
    readDefaults();
}

Dock::~Dock() = default;

void Dock::readDefaults()
{
    // A missing or unknown edge name gives the right edge.
    m_edge = DockGeometry::edgeNamed(m_settings->value(edgeKey).toString()).value_or(Edge::right);
    bool ok = false;
    const double along = m_settings->value(alongKey).toDouble(&ok);
    // A saved value that is not a number, or is infinite or NaN, gives the default; stripFrame
    // later keeps any finite value inside the screen.
    m_along = ok && std::isfinite(along) ? along : DockGeometry::defaultAlong;
    const QString display = m_settings->value(displayKey).toString();
    // An empty name means no chosen screen, which placeOn treats as the primary one.
    m_display = display.isEmpty() ? std::nullopt : std::optional<QString>(display);
}

void Dock::setDrawer(std::optional<Drawer> drawer)
{
    // Property::set reports whether the value changed, so listeners hear inputsChanged only on a
    // real change.
    if (Property::set(this, m_drawer, drawer, &Dock::drawerChanged))
        emit inputsChanged();
}

void Dock::setDemoWorking(const std::optional<QString> &text)
{
    if (Property::set(this, m_demoWorking, text, &Dock::demoWorkingChanged))
        emit inputsChanged();
}

void Dock::setDemoProblem(const std::optional<QString> &text)
{
    if (Property::set(this, m_demoProblem, text, &Dock::demoProblemChanged))
        emit inputsChanged();
}

void Dock::setDismissedProblem(const std::optional<QString> &text)
{
    if (Property::set(this, m_dismissedProblem, text, &Dock::dismissedProblemChanged))
        emit inputsChanged();
}

void Dock::show()
{
    if (!m_host)
        return;
    if (!m_panels) {
        // The panels are made once and kept through hide, so later show calls reuse them.
        m_panels = std::make_unique<DockPanels>(*this, *m_host);
        // The drawer goes beside the strip where it really is, also where a window manager put it.
        connect(m_panels.get(), &DockPanels::stripMoved, this, [this] {
            // While a drag is under way the side panel is not re-placed for each move.
            if (!m_grab)
                placeSide();
        });
    }
    m_panels->followAppearance();
    // Placed without animation, before the panels are shown.
    place(false);
    m_panels->show();
}

void Dock::hide()
{
    // The drawer is closed first, so the dock shows again with no drawer open.
    if (m_drawer)
        setDrawer(std::nullopt);
    if (m_panels)
        m_panels->hide();
}

void Dock::toggle(Drawer drawer)
{
    // Toggling the open drawer closes it; toggling another switches to it.
    setDrawer(m_drawer == drawer ? std::nullopt : std::optional<Drawer>(drawer));
}

void Dock::callsChanged(const Calls &from, const Calls &to)
{
    // Shows on the first call and hides after the last; every change of calls clears the dismissed
    // problem, so it can appear again.
    if (from.isEmpty() && !to.isEmpty())
        show();
    if (to.isEmpty())
        hide();
    setDismissedProblem(std::nullopt);
}

void Dock::clickedAway()
{
    if (m_drawer)
        setDrawer(std::nullopt);
    if (m_host)
        m_host->askDismiss();
}

void Dock::dismissProblem(const QString &text)
{
    // The host's current ask problem is dismissed by the host; any other text is remembered as
    // dismissed until the calls change.
    if (m_host && m_host->askProblem() == text)
        m_host->askDismiss();
    else
        setDismissedProblem(text);
}

QList<DockGeometry::Screen> Dock::screens()
{
    QList<DockGeometry::Screen> list;
    for (QScreen *screen : QGuiApplication::screens())
        list.append({ screen->name(), screen->geometry(), screen->availableGeometry() });
    return list;
}

int Dock::primaryScreen()
{
    // indexOf gives -1 when the primary screen is not listed; placeOn then uses the first screen.
    return int(QGuiApplication::screens().indexOf(QGuiApplication::primaryScreen()));
}

QRect Dock::visibleFrame() const
{
    const QList<DockGeometry::Screen> list = screens();
    const auto index = DockGeometry::placeOn(list, m_display, primaryScreen());
    // With no screens at all the strip is placed on a fixed 1440 × 900 area.
    return index ? list[*index].available : DockGeometry::fallbackScreen();
}

QRect Dock::stripTarget() const
{
    return DockGeometry::stripFrame(visibleFrame(), m_edge, m_along);
}

void Dock::place(bool animate)
{
    const QRect visible = visibleFrame();
    const QRect target = DockGeometry::stripFrame(visible, m_edge, m_along);
    // The frame is set only when it differs, yet placed is emitted and the side is re-placed every
    // time.
    if (m_panels && m_panels->stripFrame() != target)
        m_panels->setStripFrame(target, animate);
    emit placed(target, visible, m_edge);
    placeSide();
}

void Dock::placeSide()
{
    if (!m_panels)
        return;
    // The side follows the strip's place as the panels report it, rather than the target.
    const DockGeometry::Side side = DockGeometry::sideFrame(m_panels->stripPlace(), visibleFrame(), m_edge, m_sideSize);
    m_panels->setSideFrame(side.frame, side.shown);
}

void Dock::setSideSize(const QSize &size)
{
    m_sideSize = size;
    placeSide();
}

void Dock::dragChanged(const QPoint &pointer)
{
    if (!m_panels)
        return;
    if (!m_grab) {
        // The first move records where on the strip the pointer grabbed it and closes any drawer.
        m_grab = pointer - m_panels->stripFrame().topLeft();
        setDrawer(std::nullopt);
    }
    // Grabbed at (10, 40) with the pointer at (500, 300), the strip's top-left goes to (490, 260).
    m_panels->moveStrip(pointer - *m_grab);
}

void Dock::dragEnded()
{
    // An end without a start does nothing.
    if (!m_panels || !m_grab)
        return;
    m_grab.reset();
    const QPointF centre = QRectF(m_panels->stripFrame()).center();
    const QList<DockGeometry::Screen> list = screens();
    // The screen is the one whose full geometry holds the strip's centre, otherwise the primary
    // one.
    const auto index = DockGeometry::landOn(list, centre, primaryScreen());
    if (!index)
        return;
    const DockGeometry::Drop drop = DockGeometry::drop(centre, list[*index].available);
    if (m_edge != drop.edge) {
        m_edge = drop.edge;
        emit edgeChanged();
        emit inputsChanged();
    }
    // Position and screen are taken even when the edge stays the same.
    m_along = drop.along;
    const QString name = list[*index].name;
    m_display = name.isEmpty() ? std::nullopt : std::optional<QString>(name);
    m_settings->setValue(edgeKey, DockGeometry::name(m_edge));
    m_settings->setValue(alongKey, m_along);
    // With an empty screen name the display key is not written and keeps its earlier value.
    if (m_display)
        m_settings->setValue(displayKey, *m_display);
    m_settings->sync();
    // Animates the strip from where it was dropped to its snapped frame.
    place(true);
}

AgentInputs agentInputs(const DockHost &host, const Dock &dock, double now)
{
    AgentInputs in;
    in.claudeMissing = host.claudeMissing();
    // Without a watch or a log those inputs keep their default values.
    if (const AgentWatch *watch = host.agentWatch()) {
        in.boot = watch->boot();
        in.lastLine = watch->lastLine();
    }
    if (const NotebookLog *log = host.notebookLog())
        in.status = log->status();
    in.askPhase = host.askPhase();
    in.askProblem = host.askRecentProblem(now);
    in.inFlight = host.asksInFlight();
    in.demoWorking = dock.demoWorking();
    in.demoProblem = dock.demoProblem();
    return in;
}
