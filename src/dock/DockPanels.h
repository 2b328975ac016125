#pragma once

#include <QObject>
#include <QPointer>
#include <QRect>

class DesktopAppearance;
class Dock;
class DockHost;
class DockSide;
class DockStrip;
class GlobalClicks;
class OverlayPanel;
class QPropertyAnimation;

// The dock's two windows: the strip panel and the side panel beside it. Made on the dock's first show and
// kept for the whole run. Closes the drawer on a click outside both.
class DockPanels : public QObject
{
    Q_OBJECT

public:
    DockPanels(Dock &dock, DockHost &host);
    ~DockPanels() override;

    OverlayPanel *stripPanel() const { return m_strip; }
    OverlayPanel *sidePanel() const { return m_side; }
    DockStrip *strip() const { return m_stripView; }
    DockSide *side() const { return m_sideView; }

    void show();
    void hide();
    void followAppearance();

    // Where the strip panel is now (also mid-drag), and where it is headed.
    QRect stripFrame() const;
    QRect stripTargetFrame() const { return m_stripTarget; }
    // Where the strip panel stays: where it is, unless it is gliding to its target. A window manager may have
    // put it elsewhere than asked.
    QRect stripPlace() const;
    void setStripFrame(const QRect &frame, bool animate);
    void moveStrip(const QPoint &topLeft);
    void setSideFrame(const QRect &frame, bool shown);

    // Whether a global point lies on what the panels draw and take clicks on.
    bool holds(const QPoint &global) const;

signals:
    // The strip panel moved or changed size, other than gliding to its target.
    void stripMoved();

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void pressedSomewhere();
    void followGlass();
    bool gliding() const;

    Dock &m_dock;
    OverlayPanel *m_strip = nullptr;
    OverlayPanel *m_side = nullptr;
    DockStrip *m_stripView = nullptr;
    DockSide *m_sideView = nullptr;
    QRect m_stripTarget;
    QPointer<QPropertyAnimation> m_move;
    DesktopAppearance *m_appearance = nullptr;
    GlobalClicks *m_clicks = nullptr;
};
