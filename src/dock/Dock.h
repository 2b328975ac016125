#pragma once

#include "dock/AgentRules.h"
#include "dock/DockGeometry.h"

#include <QMap>
#include <QObject>
#include <QPoint>
#include <QRect>
#include <QSize>
#include <QString>

#include <memory>
#include <optional>

class DockHost;
class DockPanels;
class QSettings;

// The dock: the strip at a screen edge and the side panel beside it. Keeps what the dock's views share
// (the open drawer, the demo texts, the dismissed problem), places both panels, lets the strip be dragged to
// any screen edge and remembers where it was left. Main thread only.
class Dock : public QObject
{
    Q_OBJECT

public:
    using Edge = DockGeometry::Edge;
    enum class Drawer { transcript, recap, cards };
    using Calls = QMap<QString, QString>;

    // Reads where the strip was left from the user defaults.
    explicit Dock(QObject *parent = nullptr);
    // The same with another settings store (tests).
    explicit Dock(std::unique_ptr<QSettings> settings, QObject *parent = nullptr);
    ~Dock() override;

    // The central model; the dock does nothing while it has none.
    DockHost *host() const { return m_host; }
    void setHost(DockHost *host) { m_host = host; }

    std::optional<Drawer> drawer() const { return m_drawer; }
    void setDrawer(std::optional<Drawer> drawer);
    const std::optional<QString> &demoWorking() const { return m_demoWorking; }
    void setDemoWorking(const std::optional<QString> &text);
    const std::optional<QString> &demoProblem() const { return m_demoProblem; }
    void setDemoProblem(const std::optional<QString> &text);
    const std::optional<QString> &dismissedProblem() const { return m_dismissedProblem; }

    Edge edge() const { return m_edge; }
    double along() const { return m_along; }
    // The name of the screen that holds the strip; none: the primary screen.
    const std::optional<QString> &display() const { return m_display; }
    bool vertical() const { return DockGeometry::isVertical(m_edge); }
    QSize sideSize() const { return m_sideSize; }
    bool dragging() const { return m_grab.has_value(); }

    // Makes the panels on first use, places the strip and brings both panels to the front.
    void show();
    // Closes the drawer and hides both panels; they stay made.
    void hide();
    void toggle(Drawer drawer);
    void callsChanged(const Calls &from, const Calls &to);
    // A click outside both panels.
    void clickedAway();
    void dismissProblem(const QString &text);
    // The strip is being dragged with the pointer at `pointer` (global), and released.
    void dragChanged(const QPoint &pointer);
    void dragEnded();
    // The side panel's content reported its size.
    void setSideSize(const QSize &size);
    void place(bool animate);

    DockPanels *panels() const { return m_panels.get(); }
    // The strip panel's target frame and the available area of its screen, from the current screens.
    QRect visibleFrame() const;
    QRect stripTarget() const;

    static QList<DockGeometry::Screen> screens();
    static int primaryScreen();

signals:
    void drawerChanged();
    void demoWorkingChanged();
    void demoProblemChanged();
    void dismissedProblemChanged();
    void edgeChanged();
    // Any input of what the strip or the side panel shows may have changed.
    void inputsChanged();
    // The strip was placed at `strip` (its panel's frame) on a screen with the available area `visible`.
    void placed(const QRect &strip, const QRect &visible, Dock::Edge edge);

private:
    void readDefaults();
    void setDismissedProblem(const std::optional<QString> &text);
    void placeSide();

    std::unique_ptr<QSettings> m_settings;
    DockHost *m_host = nullptr;
    std::unique_ptr<DockPanels> m_panels;
    std::optional<Drawer> m_drawer;
    std::optional<QString> m_demoWorking;
    std::optional<QString> m_demoProblem;
    std::optional<QString> m_dismissedProblem;
    Edge m_edge = Edge::right;
    double m_along = DockGeometry::defaultAlong;
    std::optional<QString> m_display;
    QSize m_sideSize;
    std::optional<QPoint> m_grab;
};

// The strip rules' inputs read from the central model and the dock's demo values at `now`.
AgentInputs agentInputs(const DockHost &host, const Dock &dock, double now);
