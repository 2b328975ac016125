#pragma once

#include "dock/AgentRules.h"
#include "dock/DockGeometry.h"

#include <QAbstractButton>
#include <QColor>
#include <QMenu>
#include <QPainterPath>
#include <QPoint>
#include <QTimer>
#include <QWidget>

#include <optional>

class Dock;
class DockHost;
class QMenu;
class StatusLight;

// One round button of the strip: a symbol (or a short text) on a circle that shows while it is on.
class StripButton : public QAbstractButton
{
    Q_OBJECT

public:
    explicit StripButton(QWidget *parent = nullptr);

    void setSymbol(const QString &symbol, const QColor &color);
    void setLabel(const QString &text, const QColor &color);
    void setOn(bool on);
    void setDark(bool dark);
    QString symbol() const { return m_symbol; }
    QColor color() const { return m_color; }
    bool isOn() const { return m_on; }
    QSize sizeHint() const override { return { 30, 30 }; }

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    QString m_symbol;
    QColor m_color;
    bool m_on = false;
    bool m_dark = true;
    int m_weight = 400;
};

// The strip: status light, microphone, transcript, recap and cards buttons and the menu on a glass capsule,
// with 20 transparent pixels around it. Re-rendered every second and whenever the dock's inputs change; a
// press that moves 4 pixels or more drags the strip instead of clicking.
class DockStrip : public QWidget
{
    Q_OBJECT

public:
    static constexpr int dragThreshold = 4;

    DockStrip(Dock &dock, DockHost &host, QWidget *parent = nullptr);

    void setDark(bool dark);
    bool dark() const { return m_dark; }
    // Renders for `now` (seconds since 1970); refresh() uses the clock.
    void render(double now);
    void refresh();

    // The capsule in the strip's coordinates.
    QRect capsule() const;
    // The outline of the capsule's glass in a strip of that size, in the strip's coordinates.
    static QPainterPath glassShape(const QSize &size, DockGeometry::Edge edge);
    StatusLight *light() const { return m_light; }
    StripButton *mic() const { return m_mic; }
    StripButton *transcriptButton() const { return m_transcript; }
    StripButton *recapButton() const { return m_recap; }
    StripButton *cardsButton() const { return m_cards; }

    // "Mellowin: " and the problem, else the work line, else the idle line.
    static QString statusText(
        const std::optional<QString> &problem, const std::optional<QString> &work, const QString &idle);
    // The light's help text: the status and "Drag here to move the strip.".
    static QString helpText(const QString &status);
    struct Light
    {
        QColor color;
        bool pulsing = false;
        bool operator==(const Light &) const = default;
    };
    static Light light(bool problem, bool work, bool dark);
    // The "…" menu for an agent with or without an identity, running or not, in the strip's look; the strip owns
    // it until the caller deletes it.
    QMenu *makeMenu(bool hasAgent, bool running);

protected:
    void paintEvent(QPaintEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void layoutItems();
    void micClicked();
    void showMenu();
    QColor primary() const;

    Dock &m_dock;
    DockHost &m_host;
    bool m_dark = true;
    StatusLight *m_light;
    StripButton *m_mic;
    StripButton *m_transcript;
    StripButton *m_recap;
    StripButton *m_cards;
    StripButton *m_menu;
    AskPhase m_phase = AskPhase::idle;
    QTimer m_tick;
    std::optional<QPoint> m_press; // global position of a press that may become a drag
    bool m_dragging = false;
};
