/*
 * Tracks which notes of the followed call's notebook are shown as cards: m_live holds each card's
 * clock, m_order the drawing order and m_hovered the card under the pointer. Changes go through
 * setLive, setOrder, setHovered or update, whose signals are all forwarded to changed, and changed
 * drops the cached newestFading answer. Each public entry point that reads or grows the deck calls
 * sync first, which empties the deck when the log reports a different call. shown and newestFading
 * combine the deck with the log's notes and the style's limits to sort cards into alerts, pinned
 * cards and fading cards.
 */
#include "notebook/CardDeck.h"

#include "core/IsoTime.h"
#include "core/Log.h"
#include "core/Property.h"
#include "notebook/CardStyle.h"
#include "notebook/NotebookLog.h"

#include <QSet>

#include <algorithm>

CardDeck::CardDeck(NotebookLog *log, QObject *parent, CardStyle *style)
    : QObject(parent)
    , m_log(log)
    , m_style(style ? style : &CardStyle::shared())
{
    connect(this, &CardDeck::liveChanged, this, &CardDeck::changed);
    connect(this, &CardDeck::orderChanged, this, &CardDeck::changed);
    connect(this, &CardDeck::hoveredChanged, this, &CardDeck::changed);
    if (log) {
        connect(log, &NotebookLog::entriesChanged, this, &CardDeck::changed);
        connect(log, &NotebookLog::pinnedIDChanged, this, &CardDeck::changed);
        connect(log, &NotebookLog::callChanged, this, &CardDeck::changed);
        // Only present notes become cards, and only while arrivals are taken; they are stamped
        // with the current time.
        connect(log, &NotebookLog::arrived, this, [this](const std::optional<PadNote> &note) {
            if (note && m_takesArrivals) {
                qCDebug(lcApp) << "card arrived" << note->id;
                arrived(*note, IsoTime::now());
            }
        });
    }
    connect(m_style, &CardStyle::vChanged, this, &CardDeck::changed);
    // Any change to deck, notebook or style may change the newest fading card, so the cached
    // answer is discarded.
    connect(this, &CardDeck::changed, this, [this] { m_fading.reset(); });
}

const CardStyle &CardDeck::style() const
{
    // m_style is a QPointer, so once the style object is destroyed it reads null and the shared
    // style is used.
    return m_style ? *m_style : CardStyle::shared();
}

void CardDeck::setLive(const QHash<QString, Live> &live)
{
    Property::set(this, m_live, live, &CardDeck::liveChanged);
}

void CardDeck::setOrder(const QStringList &order)
{
    Property::set(this, m_order, order, &CardDeck::orderChanged);
}

// Equal ids do nothing. The signal goes out before the updates so paused() already sees the new
// hovered card: the card left folds its pause into held and the card entered starts a pause at
// now.
void CardDeck::setHovered(const std::optional<QString> &id, double now)
{
    if (m_hovered == id)
        return;
    const std::optional<QString> old = m_hovered;
    m_hovered = id;
    emit hoveredChanged();
    if (old)
        update(*old, now, {});
    if (id)
        update(*id, now, {});
}

void CardDeck::setHovered(const std::optional<QString> &id)
{
    setHovered(id, IsoTime::now());
}

// m_call starts empty, so with no call the first sync clears nothing; any change of call,
// including to none, empties live, order and hover.
void CardDeck::sync()
{
    const std::optional<QString> call = m_log ? m_log->call() : std::nullopt;
    if (call == m_call)
        return;
    m_call = call;
    setLive({});
    setOrder({});
    if (m_hovered) {
        m_hovered.reset();
        emit hoveredChanged();
    }
}

// A note already live keeps its clock; a new one starts fresh and is drawn last.
void CardDeck::arrived(const PadNote &note, double now)
{
    sync();
    if (m_live.contains(note.id))
        return;
    QHash<QString, Live> live = m_live;
    live.insert(note.id, Live::fresh(now));
    setLive(live);
    setOrder(m_order + QStringList { note.id });
}

// Unlike arrived, this restarts the clock even for a live card, drops any explicit pin, and moves
// the id to the end of the order.
void CardDeck::reshow(const QString &id, double now)
{
    sync();
    QHash<QString, Live> live = m_live;
    live.insert(id, Live::fresh(now));
    setLive(live);
    QStringList order = m_order;
    order.removeAll(id);
    order.append(id);
    setOrder(order);
}

void CardDeck::showAll(double now)
{
    sync();
    QHash<QString, Live> live = m_live;
    QStringList fresh;
    if (m_log) {
        const QList<PadEntry> &entries = m_log->entries();
        live.reserve(live.size() + entries.size());
        fresh.reserve(entries.size());
        for (const PadEntry &entry : entries) {
            if (const PadNote *note = entry.asNote()) {
                live.insert(note->id, Live::fresh(now));
                fresh.append(note->id);
            }
        }
    }
    // Every note goes to the end in the notebook's order; a card already in the deck is not drawn twice.
    QStringList order;
    order.reserve(m_order.size() + fresh.size());
    // For example order [x, a] and notes [a, b] give [x, a, b]: a is moved to its notebook
    // position.
    if (!m_order.isEmpty()) {
        const QSet<QString> all(fresh.cbegin(), fresh.cend());
        for (const QString &id : std::as_const(m_order)) {
            if (!all.contains(id))
                order.append(id);
        }
    }
    order += fresh;
    setLive(live);
    setOrder(order);
}

void CardDeck::close(const QString &id)
{
    if (m_live.contains(id)) {
        QHash<QString, Live> live = m_live;
        live.remove(id);
        setLive(live);
    }
    if (m_order.contains(id)) {
        QStringList order = m_order;
        order.removeAll(id);
        setOrder(order);
    }
    if (m_hovered == id) {
        m_hovered.reset();
        emit hoveredChanged();
    }
}

// Alert notes are never pinned; an explicit user pin overrides the default rule.
bool CardDeck::isPinned(const PadNote &note) const
{
    if (note.alert)
        return false;
    const auto found = m_live.constFind(note.id);
    if (found != m_live.constEnd() && found->pinned)
        return *found->pinned;
    return defaultPinned(note);
}

bool CardDeck::defaultPinned(const PadNote &note) const
{
    // Running notes and notes with options stay pinned by default, as does the log's pinned note.
    if (note.running || !note.options.isEmpty())
        return true;
    return m_log && m_log->pinnedID() && *m_log->pinnedID() == note.id;
}

void CardDeck::togglePin(const QString &id, double now)
{
    bool current = false;
    // Without the note in the log, only an explicit pin of true counts as pinned.
    if (const std::optional<PadNote> note = m_log ? m_log->note(id) : std::nullopt) {
        current = isPinned(*note);
    } else {
        const auto found = m_live.constFind(id);
        current = found != m_live.constEnd() && found->pinned == true;
    }
    // The toggle restarts the clock: held is cleared and a running pause restarts at now, so time
    // paused before the toggle is not counted.
    update(id, now, [&](Live &live) {
        live.pinned = !current;
        live.shownAt = now;
        live.held = 0;
        if (live.pausedAt)
            live.pausedAt = now;
    });
}

void CardDeck::setEngaged(const QString &id, bool engaged, double now)
{
    update(id, now, [&](Live &live) { live.engaged = engaged; });
}

void CardDeck::setEngaged(const QString &id, bool engaged)
{
    setEngaged(id, engaged, IsoTime::now());
}

bool CardDeck::paused(const QString &id, const Live &live) const
{
    return m_hovered == id || live.engaged;
}

// Does nothing for an id not in the deck. Works on a copy so no signal fires when the change and
// pause bookkeeping leave the card as it was. Pausing at 100 and resuming at 130 adds 30 to held.
void CardDeck::update(const QString &id, double now, const std::function<void(Live &)> &change)
{
    const auto found = m_live.constFind(id);
    if (found == m_live.constEnd())
        return;
    Live copy = *found;
    if (change)
        change(copy);
    if (paused(id, copy)) {
        if (!copy.pausedAt)
            copy.pausedAt = now;
    } else if (copy.pausedAt) {
        copy.held += now - *copy.pausedAt;
        copy.pausedAt.reset();
    }
    if (copy == *found)
        return;
    m_live.insert(id, copy);
    emit liveChanged();
}

// Shown time minus paused time, frozen at pausedAt while paused: shownAt 100, held 30 and now 200
// give 70. Unknown ids are 0.
double CardDeck::age(const QString &id, double now) const
{
    const auto found = m_live.constFind(id);
    if (found == m_live.constEnd())
        return 0;
    return found->pausedAt.value_or(now) - found->shownAt - found->held;
}

QList<PadNote> CardDeck::shown(double now)
{
    sync();
    // Per card, not per note: the deck is redrawn every second and asked for its newest card ten times as often.
    // In place, not copied: after showAll every note of a long notebook is in the deck.
    QList<const PadNote *> kept;
    QList<const PadNote *> alerts;
    QList<const PadNote *> fading;
    const double lifetime = style().v().lifetimeLimit();
    // Ids whose note is no longer in the log are skipped; fading cards are those whose age is
    // below the lifetime.
    for (const QString &id : m_order) {
        const PadNote *note = m_log ? m_log->find(id) : nullptr;
        if (!note)
            continue;
        if (note->alert)
            alerts.append(note);
        else if (isPinned(*note))
            kept.append(note);
        else if (age(id, now) < lifetime)
            fading.append(note);
    }

    const qsizetype limit = std::min<qsizetype>(style().v().shownLimit(), fading.size());
    QList<PadNote> result;
    result.reserve(alerts.size() + kept.size() + limit);
    for (const PadNote *note : std::as_const(alerts))
        result.append(*note);
    for (const PadNote *note : std::as_const(kept))
        result.append(*note);
    // Walks fading from the end, so the newest comes first and only the last limit are kept:
    // fading [a, b, c] with limit 2 gives c then b.
    for (qsizetype i = fading.size() - 1; i >= fading.size() - limit; --i)
        result.append(*fading[i]);
    return result;
}

std::optional<PadNote> CardDeck::newestFading(double now)
{
    // The first fading card shown() would give, found without building the list: the application asks
    // ten times a second.
    sync();
    const double lifetime = style().v().lifetimeLimit();
    // While nothing changes and time runs forward, ages only grow: a card past its time stays past it, so the
    // answer holds until its own card runs out.
    const bool holds = m_fading && now >= m_fading->at && (!m_fading->id || age(*m_fading->id, now) < lifetime);
    if (!holds) {
        m_fading = FadingAnswer { std::nullopt, now };
        // With a limit of 0 shown() gives no fading card, so the scan is skipped.
        const bool anyShown = style().v().shownLimit() > 0;
        // Scanning backwards finds the last qualifying id in the order, the same card shown() puts
        // first among fading ones.
        for (auto id = m_order.crbegin(); anyShown && id != m_order.crend(); ++id) {
            const PadNote *note = m_log ? m_log->find(*id) : nullptr;
            if (note && !note->alert && !isPinned(*note) && age(*id, now) < lifetime) {
                m_fading->id = *id;
                break;
            }
        }
    }
    // The note is looked up again on each call so its current content is returned, and none if it
    // left the log.
    const PadNote *note = m_fading->id && m_log ? m_log->find(*m_fading->id) : nullptr;
    return note ? std::optional<PadNote>(*note) : std::nullopt;
}
