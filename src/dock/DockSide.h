#pragma once

#include "dock/AgentRules.h"
#include "dock/Dock.h"

#include <QPainterPath>
#include <QPointer>
#include <QTimer>
#include <QWidget>

#include <optional>

class DockHost;

// The side panel's content: the open drawer, else the bubble of a question being recorded, else the
// problem bubble, else nothing. Chosen again every second and whenever the dock's inputs change; its size
// is reported so the dock can size and place the panel.
class DockSide : public QWidget
{
    Q_OBJECT

public:
    enum class Content { none, transcript, recap, cards, ask, problem };

    DockSide(Dock &dock, DockHost &host, QWidget *parent = nullptr);

    void setDark(bool dark);
    bool dark() const { return m_dark; }

    void render(double now);
    void refresh();

    Content content() const { return m_content; }
    QWidget *view() const { return m_view; }
    // The problem the bubble shows, when it shows one.
    const std::optional<QString> &problem() const { return m_problem; }

    // What to show: an open drawer wins, then a question starting or recording, then a problem the user has
    // not dismissed.
    static Content choose(std::optional<Dock::Drawer> drawer, AskPhase phase, const std::optional<QString> &problem,
        const std::optional<QString> &dismissed);

    QSize sizeHint() const override;
    // The outline of the shown bubble's glass, in the side view's coordinates; empty while nothing shows.
    QPainterPath glassShape() const;

signals:
    // The content's size changed.
    void resized(const QSize &size);
    // The content or its place changed: its glass may have another outline.
    void glassChanged();

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void rebuild(Content content);
    void report();

    Dock &m_dock;
    DockHost &m_host;
    bool m_dark = true;
    Content m_content = Content::none;
    std::optional<QString> m_problem;
    bool m_dictation = false;
    Dock::Edge m_edge = Dock::Edge::right;
    QPointer<QWidget> m_view;
    QSize m_reported;
    QTimer m_tick;
};
