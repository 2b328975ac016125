/*
 * Shows this call's notes as clickable rows in the card drawer. Each CardRow paints its note as a
 * time column, a title of at most two lines and then its vote and share symbols, and its height
 * follows its title's line count at a given width. CardList keeps a heading and a body that render
 * rebuilds whenever the notebook log signals a change. The body is a placeholder label when there
 * are no notes, a plain column for up to eight rows, or a fixed-height scroll area beyond that. A
 * click on a row asks the host's card deck to show that note's card again, by the note's id.
 */
#include "dock/CardList.h"

#include "core/IsoTime.h"
#include "dock/Bubble.h"
#include "dock/DockHost.h"
#include "dock/DockSymbols.h"
#include "notebook/CardDeck.h"
#include "notebook/NotebookLog.h"
#include "platform/ToolTip.h"

#include <QDateTime>
#include <QEnterEvent>
#include <QLabel>
#include <QPainter>
#include <QScrollArea>
#include <QTextLayout>
#include <QVBoxLayout>

#include <algorithm>

namespace {
// Row metrics in pixels, used by both titleWidth and paintEvent, so the symbols are painted just
// where the title's width leaves room for them.
constexpr int padX = 8;
constexpr int padY = 6;
constexpr int spacing = 8;
constexpr int symbolSize = 12;
constexpr int timeWidth = 40;

}

// CardRow

CardRow::CardRow(const PadNote &note, bool dark, std::function<void()> action, QWidget *parent)
    : QAbstractButton(parent)
    , m_note(note)
    , m_dark(dark)
{
    setFocusPolicy(Qt::NoFocus);
    setToolTip(QStringLiteral("Show this card again"));
    setAccessibleName(plainToolTip(note.title));
    // Fixed vertical policy with height-for-width, so the enclosing layout asks heightForWidth and
    // a two-line title gets a taller row.
    QSizePolicy policy(QSizePolicy::Preferred, QSizePolicy::Fixed);
    policy.setHeightForWidth(true);
    setSizePolicy(policy);
    connect(this, &QAbstractButton::clicked, this, [action] { action(); });
}

QStringList CardRow::symbols(const PadNote &note)
{
    QStringList list;
    // A vote is optional: true gives thumbs up, false thumbs down, none gives no symbol; the vote
    // always comes before the share symbol.
    if (note.vote)
        list << (*note.vote ? QStringLiteral("hand.thumbsup.fill") : QStringLiteral("hand.thumbsdown.fill"));
    // A share counts only once it is posted.
    if (note.share && note.share->posted)
        list << QStringLiteral("rectangle.portrait.and.arrow.forward");
    return list;
}

QFont CardRow::titleFont() const
{
    QFont f = font();
    f.setPixelSize(14);
    f.setWeight(QFont::Medium);
    return f;
}

QFont CardRow::timeFont() const
{
    QFont f = font();
    f.setPixelSize(12);
    f.setWeight(QFont::Medium);
    return f;
}

int CardRow::titleWidth(int width) const
{
    const int symbolCount = int(symbols(m_note).size());
    // Width left for the title after padding, the time column and each symbol with its gap; at
    // width 284 with two symbols that is 284 - 16 - 40 - 8 - 2 * 20 = 180, never below 20.
    return std::max(20, width - 2 * padX - timeWidth - spacing - symbolCount * (symbolSize + spacing));
}

QStringList CardRow::titleLines(int width) const
{
    // At most two lines; the second ends in "…" when the title goes on.
    const QFontMetrics metrics(titleFont());
    const int available = titleWidth(width);
    QTextLayout layout(m_note.title, titleFont());
    layout.beginLayout();
    QStringList lines;
    while (true) {
        QTextLine line = layout.createLine();
        if (!line.isValid())
            break;
        // The first line keeps the text the layout gave it; on reaching the second, the rest of
        // the title from that point is collapsed to single spaces and elided to the width, and the
        // loop stops.
        line.setLineWidth(available);
        if (lines.size() == 1) {
            lines << metrics.elidedText(m_note.title.mid(line.textStart()).simplified(), Qt::ElideRight, available);
            break;
        }
        lines << m_note.title.mid(line.textStart(), line.textLength()).trimmed();
    }
    layout.endLayout();
    // An empty title still yields one empty line, so the row keeps one line's height.
    if (lines.isEmpty())
        lines << QString();
    return lines;
}

int CardRow::heightForWidth(int width) const
{
    const QFontMetrics metrics(titleFont());
    // Height is one line spacing per title line plus padding above and below, so two lines give 2
    // × lineSpacing + 12.
    return int(titleLines(width).size()) * metrics.lineSpacing() + 2 * padY;
}

QSize CardRow::sizeHint() const
{
    const int width = 284;
    return { width, heightForWidth(width) };
}

void CardRow::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    if (m_hovering) {
        p.setPen(Qt::NoPen);
        p.setBrush(Bubble::primary(m_dark, 0.08));
        p.drawRoundedRect(QRectF(rect()), 8, 8);
    }
    const QFontMetrics titleMetrics(titleFont());
    // The time and the first title line share a baseline, taken from the title font.
    const int baseline = padY + titleMetrics.ascent();
    p.setFont(timeFont());
    p.setPen(Bubble::primary(m_dark, 0.7));
    p.drawText(QPoint(padX, baseline),
        QDateTime::fromMSecsSinceEpoch(qint64(m_note.at * 1000)).toString(QStringLiteral("HH:mm")));

    const QColor titleColor
        = m_note.alert ? (m_dark ? QColor(255, 69, 58) : QColor(224, 53, 47)) : Bubble::primary(m_dark);
    p.setFont(titleFont());
    p.setPen(titleColor);
    const int titleX = padX + timeWidth + spacing;
    int y = baseline;
    for (const QString &line : titleLines(width())) {
        p.drawText(QPoint(titleX, y), line);
        y += titleMetrics.lineSpacing();
    }
    // Symbols start after the full title column, not after the drawn text, so they line up from
    // row to row.
    int x = titleX + titleWidth(width()) + spacing;
    for (const QString &symbol : symbols(m_note)) {
        // Each symbol box sits 2 pixels below the top of the first title line.
        const QRectF box(x, baseline - titleMetrics.ascent() + 2, symbolSize, symbolSize);
        DockSymbols::paint(p, symbol, box, 11, Bubble::primary(m_dark, 0.7));
        x += symbolSize + spacing;
    }
}

void CardRow::enterEvent(QEnterEvent *event)
{
    QAbstractButton::enterEvent(event);
    // Hover only toggles the flag; update repaints the row with or without its highlight.
    m_hovering = true;
    update();
}

void CardRow::leaveEvent(QEvent *event)
{
    QAbstractButton::leaveEvent(event);
    m_hovering = false;
    update();
}

// CardList

QList<PadNote> CardList::listed(const QList<PadNote> &notes)
{
    // The rows list the log's notes in reverse order, the last one first.
    QList<PadNote> reversed(notes.rbegin(), notes.rend());
    return reversed;
}

CardList::CardList(DockHost &host, bool dark, QWidget *parent)
    : QWidget(parent)
    , m_host(host)
    , m_dark(dark)
{
    m_layout = new QVBoxLayout(this);
    m_layout->setContentsMargins(0, 0, 0, 0);
    m_layout->setSpacing(0);
    m_heading = Bubble::label(
        QStringLiteral("This call's cards"), 13, QFont::DemiBold, Bubble::primary(dark, 0.7), Bubble::Wrap::yes, this);
    m_heading->setContentsMargins(0, 0, 0, 8);
    m_layout->addWidget(m_heading);
    // Without a notebook log nothing triggers a rebuild, and the list stays as built here.
    if (NotebookLog *log = m_host.notebookLog()) {
        connect(log, &NotebookLog::entriesChanged, this, &CardList::render);
        connect(log, &NotebookLog::callChanged, this, &CardList::render);
    }
    render();
}

QList<CardRow *> CardList::rows() const
{
    return findChildren<CardRow *>();
}

void CardList::render()
{
    const QList<PadNote> notes = m_host.notebookLog() ? listed(m_host.notebookLog()->notes()) : QList<PadNote> {};
    // Rebuilds only when the notes differ; the m_body check makes the first call build even for an
    // empty list.
    if (notes == m_notes && m_body)
        return;
    m_notes = notes;
    // Deleting the old body, a label, a column or a scroll area with its column, also takes it out
    // of the layout; m_scroll is cleared before a new body may set it again.
    delete m_body;
    m_scroll = nullptr;
    if (notes.isEmpty()) {
        m_body = Bubble::label(QStringLiteral("Nothing yet. Cards Mellowin shows on this call stay here."), 13,
            QFont::Normal, Bubble::primary(m_dark, 0.7), Bubble::Wrap::yes, this);
    } else {
        auto *column = new QWidget;
        auto *rows = new QVBoxLayout(column);
        rows->setContentsMargins(0, 0, 0, 0);
        rows->setSpacing(2);
        for (const PadNote &note : notes) {
            // The callback captures the id by value, so a click asks the deck for that card by id
            // at the current time.
            const QString id = note.id;
            rows->addWidget(new CardRow(
                note, m_dark,
                [this, id] {
                    if (CardDeck *deck = m_host.cards())
                        deck->reshow(id, IsoTime::now());
                },
                column));
        }
        // Nine or more notes scroll; exactly eight still sit in a plain column.
        if (notes.size() > directRows) {
            m_scroll = new QScrollArea(this);
            m_scroll->setFrameShape(QFrame::NoFrame);
            m_scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
            m_scroll->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
            // A resizable widget keeps the column as wide as the viewport, so the rows wrap to it.
            m_scroll->setWidgetResizable(true);
            // Viewport and column paint no background of their own, so the bubble behind them
            // shows through.
            m_scroll->viewport()->setAutoFillBackground(false);
            m_scroll->setWidget(column);
            column->setAutoFillBackground(false);
            m_scroll->setFixedHeight(scrollHeight);
            m_body = m_scroll;
        } else {
            // The column was made without a parent; without scrolling it becomes this widget's
            // child directly.
            column->setParent(this);
            m_body = column;
        }
    }
    m_layout->addWidget(m_body);
    // Tells the enclosing bubble that the size hint may have changed.
    updateGeometry();
}

int CardList::heightForWidth(int width) const
{
    return m_layout->heightForWidth(width);
}

QSize CardList::sizeHint() const
{
    return m_layout->sizeHint();
}
