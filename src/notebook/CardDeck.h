#pragma once

#include "notebook/PadNote.h"

#include <QHash>
#include <QList>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QStringList>

#include <functional>
#include <optional>

class CardStyle;
class NotebookLog;

// Which notes of the followed call's notebook are on screen as cards, since when, whether their clock is
// paused or pinned, and in which order they are drawn. Holds no note content: only each card's life.
// Main thread only. Every timing rule takes `now` in seconds since 1970.
class CardDeck : public QObject
{
    Q_OBJECT

public:
    struct Live
    {
        double shownAt = 0; // when the card's clock started
        std::optional<bool> pinned; // the user's explicit pin; none follows the default rule
        bool engaged = false; // the reasons panel is open
        std::optional<double> pausedAt; // start of the running pause
        double held = 0; // seconds spent paused in earlier pauses

        bool operator==(const Live &) const = default;
        static Live fresh(double now) { return Live { now, std::nullopt, false, std::nullopt, 0 }; }
    };

    // `style` defaults to the program's shared style.
    explicit CardDeck(NotebookLog *log, QObject *parent = nullptr, CardStyle *style = nullptr);

    const QHash<QString, Live> &live() const { return m_live; }
    void setLive(const QHash<QString, Live> &live);
    const QStringList &order() const { return m_order; }
    void setOrder(const QStringList &order);
    const std::optional<QString> &hovered() const { return m_hovered; }
    // The card under the pointer; the card left resumes and the card entered pauses at `now`.
    void setHovered(const std::optional<QString> &id, double now);
    void setHovered(const std::optional<QString> &id);

    // Whether a note arriving in the notebook becomes a live card (the central model says when a call is on).
    void setTakesArrivals(bool takes) { m_takesArrivals = takes; }
    void arrived(const PadNote &note, double now);
    void reshow(const QString &id, double now);
    void showAll(double now);
    void close(const QString &id);
    void togglePin(const QString &id, double now);
    void setEngaged(const QString &id, bool engaged, double now);
    void setEngaged(const QString &id, bool engaged);

    bool isPinned(const PadNote &note) const;
    bool defaultPinned(const PadNote &note) const;
    double age(const QString &id, double now) const;
    QList<PadNote> shown(double now);
    std::optional<PadNote> newestFading(double now);

signals:
    void liveChanged();
    void orderChanged();
    void hoveredChanged();
    // Anything shown(at:) reads may have changed: the deck, the notebook or the style.
    void changed();

private:
    void sync();
    void update(const QString &id, double now, const std::function<void(Live &)> &change);
    bool paused(const QString &id, const Live &live) const;
    const CardStyle &style() const;

    QHash<QString, Live> m_live;
    QStringList m_order;
    std::optional<QString> m_hovered;
    QPointer<NotebookLog> m_log;
    QPointer<CardStyle> m_style;
    std::optional<QString> m_call;
    bool m_takesArrivals = false;

    // newestFading's last answer, kept while nothing changes: the application asks ten times a second.
    struct FadingAnswer
    {
        std::optional<QString> id;
        double at = 0;
    };
    std::optional<FadingAnswer> m_fading;
};
