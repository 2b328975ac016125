#pragma once

#include "setup/WispLook.h"

#include <QTimer>
#include <QWidget>

#include <functional>
#include <optional>

// The setup window's mark: the listening look at scale 0.9, floating. It animates at the display's rate
// only while it is visible, waking only for the frames that move it; hidden or minimized, it draws nothing
// and its timer stops.
class SetupWisp : public QWidget
{
    Q_OBJECT
public:
    explicit SetupWisp(QWidget *parent = nullptr);

    static WispLook look();
    // The clock a frame is drawn at (seconds since 1970); tests and still pictures pin it.
    void setClock(std::function<double()> clock);
    bool animating() const { return m_timer.isActive(); }
    // The clock has moved the mark since it was last painted.
    bool frameDue() const;
    // Paints this opaque colour behind the mark, so a frame repaints nothing beneath the mark's own widget;
    // none (the default) leaves the background to the parent.
    void setBackground(const QColor &color);

protected:
    void paintEvent(QPaintEvent *event) override;
    void showEvent(QShowEvent *event) override;
    void hideEvent(QHideEvent *event) override;

private:
    void updateTimer();
    // Wakes at the first frame of the display's rate that shows the mark elsewhere.
    void scheduleFrame();

    QTimer m_timer;
    std::function<double()> m_clock;
    WispLook::Cache m_cache;
    QColor m_background;
    std::optional<WispLook::Placement> m_painted;
};
