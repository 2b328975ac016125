/*
 * Shows the latest stretch of speech from the host's peek() as turns, where consecutive lines of
 * one speaker are joined. Each turn is a row with a coloured bar, a short speaker name, a local
 * clock time and the wrapped text. A two-second timer re-renders, and the rows are rebuilt only
 * when the turns differ. A new last turn makes the view follow the end after layout. followEnd()
 * lands the scroll on the start of a row or text line, and following stops when the user moves the
 * scroll bar, until the next new turn.
 */
#include "dock/TranscriptPeek.h"

#include "core/IsoTime.h"
#include "core/Theme.h"
#include "dock/Bubble.h"
#include "dock/DockHost.h"

#include <QDateTime>
#include <QEvent>
#include <QFontMetricsF>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QTextBoundaryFinder>
#include <QTextLayout>
#include <QVBoxLayout>

#include <algorithm>
#include <cmath>

namespace {

// The speaker's colour bar beside a turn.
class InkBar : public QWidget
{
public:
    InkBar(const QColor &ink, QWidget *parent)
        : QWidget(parent)
        , m_ink(ink)
    {
        setFixedWidth(3);
        // Takes the turn's height without asking for more: an expanding bar would spread a few turns over the
        // whole bubble.
        setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Preferred);
    }

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        QColor c = m_ink;
        c.setAlphaF(0.8f);
        p.setPen(Qt::NoPen);
        p.setBrush(c);
        // The 2.5-pixel bar sits 0.25 pixels in from each side of the 3-pixel width, so it is
        // centred.
        p.drawRoundedRect(QRectF(0.25, 0, 2.5, height()), 1, 1);
    }

private:
    QColor m_ink;
};

QLabel *plainLabel(const QString &text, double pixelSize, QFont::Weight weight, const QColor &color, QWidget *parent)
{
    auto *label = new QLabel(parent);
    // Plain text keeps speaker names and speech from being read as markup; the pixel size is
    // rounded, so 12.5 becomes 13 and 10.5 becomes 11.
    label->setTextFormat(Qt::PlainText);
    label->setText(text);
    QFont font = label->font();
    font.setPixelSize(int(std::lround(pixelSize)));
    font.setWeight(weight);
    label->setFont(font);
    QPalette palette = label->palette();
    palette.setColor(QPalette::WindowText, color);
    label->setPalette(palette);
    return label;
}

// Where each line of a label's word-wrapped plain text begins, from the label's top, placed as the label draws it.
QList<int> lineTops(const QLabel &label)
{
    const QRect box = label.contentsRect();
    QString text = label.text();
    // Newlines become line separators, so they break lines inside the single paragraph the layout
    // holds.
    text.replace(QLatin1Char('\n'), QChar::LineSeparator);
    QTextLayout layout(text, label.font(), &label);
    QTextOption option(label.alignment());
    option.setWrapMode(QTextOption::WordWrap);
    layout.setTextOption(option);
    const qreal leading = QFontMetricsF(label.font(), &label).leading();
    QList<qreal> tops;
    qreal height = -leading;
    layout.beginLayout();
    for (QTextLine line = layout.createLine(); line.isValid(); line = layout.createLine()) {
        line.setLineWidth(box.width());
        height = std::ceil(height + leading); // lines start on whole pixels
        tops.append(height);
        height += line.height();
    }
    layout.endLayout();
    // Vertically centred labels shift every top down by half the unused height.
    const qreal offset = (label.alignment() & Qt::AlignVCenter) ? (box.height() - height) / 2 : 0;
    QList<int> result;
    for (const qreal top : std::as_const(tops))
        result.append(box.top() + int(std::ceil(offset + top)));
    return result;
}

constexpr int endSpace = 4; // the clear end below the last row that the view follows

QStringList words(const QString &name)
{
    // Runs of spaces count once, so "  Ann  Lee " gives Ann and Lee.
    return name.split(QLatin1Char(' '), Qt::SkipEmptyParts);
}

} // namespace

QList<TranscriptPeek::Turn> TranscriptPeek::turns(const QList<SpokenLine> &lines)
{
    QList<Turn> result;
    for (const SpokenLine &line : lines) {
        // The gap is measured from the turn's first line, since the turn keeps that line's time,
        // so one speaker's long run is split once turnSpan seconds have passed since the turn
        // began.
        if (!result.isEmpty() && result.last().speaker == line.speaker && line.at - result.last().at < turnSpan) {
            result.last().text.append(line.text);
            continue;
        }
        // A turn takes its id and its time from its first line.
        result.append({ line.id, line.speaker, line.at, { line.text } });
    }
    return result;
}

QString TranscriptPeek::initial(const QString &word)
{
    QTextBoundaryFinder finder(QTextBoundaryFinder::Grapheme, word);
    const qsizetype end = finder.toNextBoundary();
    // The first grapheme cluster is taken, so a letter with a combining mark stays whole; when no
    // boundary is found, the word is returned as it is.
    return end > 0 ? word.left(end) : word;
}

QMap<QString, QString> TranscriptPeek::shortNames(const QSet<QString> &names)
{
    QMap<QString, int> firsts;
    for (const QString &name : names) {
        const QStringList w = words(name);
        if (!w.isEmpty())
            ++firsts[w.first()];
    }
    QMap<QString, QString> result;
    for (const QString &name : names) {
        const QStringList w = words(name);
        // Blank names become Someone, and a first name shared by several speakers gets the last
        // word's initial: Ann Lee, Ann Park and Bob give Ann L., Ann P. and Bob.
        if (w.isEmpty())
            result.insert(name, QStringLiteral("Someone"));
        else if (w.size() >= 2 && firsts.value(w.first()) > 1)
            result.insert(name, w.first() + QLatin1Char(' ') + initial(w.last()) + QLatin1Char('.'));
        else
            result.insert(name, w.first());
    }
    return result;
}

QList<SpokenLine> TranscriptPeek::recent(const QList<SpokenLine> &lines)
{
    if (lines.isEmpty())
        return {};
    // The window is measured back from the newest line, not from the clock, so the last words stay
    // shown after a long silence.
    const double reference = lines.last().at;
    QList<SpokenLine> kept;
    for (const SpokenLine &line : lines) {
        if (reference - line.at < window)
            kept.append(line);
    }
    return kept;
}

const QList<QColor> &TranscriptPeek::inks(bool dark)
{
    // Each scheme has five inks; render() picks one by order of first appearance modulo 5, so a
    // sixth speaker shares the first speaker's colour.
    static const QList<QColor> darkInks { Quarn::purpleLight, Quarn::green, Quarn::orange, Quarn::blue,
        QColor(217, 138, 179) };
    static const QList<QColor> lightInks { QColor(110, 79, 150), QColor(46, 132, 54), QColor(176, 96, 26),
        QColor(45, 107, 184), QColor(168, 67, 122) };
    return dark ? darkInks : lightInks;
}

TranscriptPeek::TranscriptPeek(DockHost &host, bool dark, QWidget *parent)
    : QWidget(parent)
    , m_host(host)
    , m_dark(dark)
{
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    auto *header = new QHBoxLayout;
    header->setContentsMargins(0, 0, 0, 10);
    m_header = plainLabel(QStringLiteral("Last 5 minutes"), 13, QFont::DemiBold, Bubble::primary(dark, 0.7), this);
    header->addWidget(m_header);
    header->addStretch();
    m_full = new QPushButton(QStringLiteral("Full transcript"), this);
    m_full->setFlat(true);
    m_full->setFocusPolicy(Qt::NoFocus);
    m_full->setCursor(Qt::PointingHandCursor);
    QFont fullFont = m_full->font();
    fullFont.setPixelSize(12);
    fullFont.setWeight(QFont::Medium);
    m_full->setFont(fullFont);
    QPalette fullPalette = m_full->palette();
    fullPalette.setColor(QPalette::ButtonText, dark ? QColor(10, 132, 255) : QColor(0, 122, 255));
    m_full->setPalette(fullPalette);
    connect(m_full, &QPushButton::clicked, this, [this] { m_host.showTranscriptWindow(); });
    header->addWidget(m_full);
    layout->addLayout(header);

    m_scroll = new QScrollArea(this);
    m_scroll->setFrameShape(QFrame::NoFrame);
    m_scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    m_scroll->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    m_scroll->setWidgetResizable(true);
    m_scroll->setAttribute(Qt::WA_TranslucentBackground);
    m_scroll->viewport()->setAutoFillBackground(false);
    m_column = new QWidget;
    m_column->setAutoFillBackground(false);
    m_rows = new QVBoxLayout(m_column);
    m_rows->setContentsMargins(0, 0, 0, endSpace);
    m_rows->setSpacing(13);
    m_scroll->setWidget(m_column);
    // The scroll area paints the widget it holds; the glass below must show through.
    m_column->setAutoFillBackground(false);
    layout->addWidget(m_scroll, 1);
    m_scroll->viewport()->installEventFilter(this);
    // Only user actions on the scroll bar, such as the wheel, emit actionTriggered; the setValue
    // in followEnd() does not, so it leaves following on.
    connect(m_scroll->verticalScrollBar(), &QScrollBar::actionTriggered, this, [this] { m_following = false; });

    // The tick re-reads the peek every two seconds; when the turns are unchanged, it costs only
    // the comparison in render().
    m_tick.setInterval(2000);
    connect(&m_tick, &QTimer::timeout, this, &TranscriptPeek::refresh);
    m_tick.start();
    render(IsoTime::now());
}

void TranscriptPeek::refresh()
{
    render(IsoTime::now());
}

bool TranscriptPeek::hasFullTranscriptButton() const
{
    return !m_full->isHidden();
}

QStringList TranscriptPeek::shownNames() const
{
    return m_names;
}

QRect TranscriptPeek::rowsArea() const
{
    const QWidget *viewport = m_scroll->viewport();
    return { viewport->mapTo(this, QPoint()), viewport->size() };
}

QList<QRect> TranscriptPeek::rowFrames() const
{
    QList<QRect> frames;
    for (int i = 0; i < m_rows->count(); ++i) {
        // Layout items without a widget, such as the trailing stretch, are skipped; the frames are
        // mapped from the column, so they move with the scroll position.
        if (const QWidget *row = m_rows->itemAt(i)->widget())
            frames.append({ m_column->mapTo(this, row->pos()), row->size() });
    }
    return frames;
}

// Scrolls to the end. Where the end would put the top edge through a line of text, the view goes down to the next
// line's start and leaves that much more room below the end, so the newest row stays whole and no line is cut.
void TranscriptPeek::followEnd()
{
    m_following = true;
    QWidget *viewport = m_scroll->viewport();
    const int width = viewport->width();
    const auto settle = [&](int end) {
        // settle() sets the room below the rows and resizes the column to its height for the
        // width, never below the viewport's, so the scroll maximum follows at once.
        m_rows->setContentsMargins(0, 0, 0, end);
        m_column->resize(width, std::max(viewport->height(), m_column->heightForWidth(width)));
    };
    settle(endSpace);
    // top is where the view's top edge would be at the end; the candidates are row tops and text
    // line tops at or below it.
    const int top = m_column->height() - viewport->height();
    std::optional<int> start;
    const auto consider = [&](int y) {
        if (y >= top && (!start || y < *start))
            start = y;
    };
    // When everything fits, top is 0 or less and the view is not moved.
    if (top > 0) {
        for (int i = 0; i < m_rows->count(); ++i) {
            if (const QWidget *row = m_rows->itemAt(i)->widget())
                consider(row->y());
        }
        for (const QLabel *text : std::as_const(m_texts)) {
            const int labelTop = text->mapTo(m_column, QPoint()).y();
            for (const int line : lineTops(*text))
                consider(labelTop + line);
        }
    }
    // Growing the bottom room by the gap moves the end down to that start: with a 500-pixel
    // column, a 200-pixel view and a line at 306, top is 300, the room becomes endSpace + 6 and
    // the view's top lands at 306.
    if (start && *start > top)
        settle(endSpace + *start - top);
    QScrollBar *bar = m_scroll->verticalScrollBar();
    bar->setValue(bar->maximum());
}

bool TranscriptPeek::eventFilter(QObject *watched, QEvent *event)
{
    // The end may have been followed before the view was laid out, or the view changed size since.
    if (watched == m_scroll->viewport() && event->type() == QEvent::Resize && m_following)
        QTimer::singleShot(0, this, &TranscriptPeek::followEnd);
    return QWidget::eventFilter(watched, event);
}

void TranscriptPeek::render(double)
{
    // The full-transcript button's visibility updates on every tick, even when the rows do not
    // change.
    m_full->setVisible(m_host.isLive() && m_host.hasCalls());
    const QList<Turn> next = turns(recent(m_host.peek()));
    // The row count check makes the first call build rows even when there are no turns yet.
    if (next == m_turns && m_rows->count() > 0)
        return;
    m_turns = next;

    // The text label pointers are dropped before the rows that own them are deleted.
    m_texts.clear();
    // Every item is taken out and deleted, the trailing stretch included, since a stretch is added
    // again below.
    while (QLayoutItem *item = m_rows->takeAt(0)) {
        delete item->widget();
        delete item;
    }
    QSet<QString> speakers;
    QStringList order;
    for (const Turn &turn : std::as_const(m_turns)) {
        speakers.insert(turn.speaker);
        if (!order.contains(turn.speaker))
            order.append(turn.speaker);
    }
    const QMap<QString, QString> names = shortNames(speakers);
    m_names.clear();
    if (m_turns.isEmpty()) {
        auto *empty = plainLabel(
            QStringLiteral("Nothing said yet."), 13, QFont::Normal, Bubble::primary(m_dark, 0.7), m_column);
        m_rows->addWidget(empty);
    }
    for (const Turn &turn : std::as_const(m_turns)) {
        // Speaker order is by first appearance among the shown turns, so colours can shift when an
        // early speaker leaves the window.
        const QColor ink = inks(m_dark).at(int(order.indexOf(turn.speaker)) % 5);
        auto *row = new QWidget(m_column);
        auto *rowLayout = new QHBoxLayout(row);
        rowLayout->setContentsMargins(0, 0, 0, 0);
        rowLayout->setSpacing(10);
        rowLayout->addWidget(new InkBar(ink, row));
        auto *column = new QVBoxLayout;
        column->setSpacing(3);
        auto *top = new QHBoxLayout;
        const QString name = names.value(turn.speaker, QStringLiteral("Someone"));
        m_names.append(name);
        top->addWidget(plainLabel(name, 12.5, QFont::DemiBold, ink, row));
        top->addStretch();
        const QString time
            = QDateTime::fromMSecsSinceEpoch(qint64(turn.at * 1000)).toString(QStringLiteral("HH:mm:ss"));
        auto *timeLabel = plainLabel(time, 10.5, QFont::Normal, Bubble::primary(m_dark, 0.7), row);
        top->addWidget(timeLabel);
        column->addLayout(top);
        // A turn's lines are joined with single spaces into one wrapped label, which followEnd()
        // measures line by line.
        auto *text = plainLabel(turn.text.join(QLatin1Char(' ')), 13.5, QFont::Normal, Bubble::primary(m_dark), row);
        text->setWordWrap(true);
        m_texts.append(text);
        column->addWidget(text);
        rowLayout->addLayout(column, 1);
        m_rows->addWidget(row);
    }
    m_rows->addStretch(1);

    const std::optional<qint64> last = m_turns.isEmpty() ? std::nullopt : std::optional<qint64>(m_turns.last().id);
    // Only a change in the last turn's id follows the end, so lines added to the same last turn do
    // not move the view; the first render always follows, even when there are no turns.
    if (last != m_lastId || !m_everShown) {
        m_lastId = last;
        m_everShown = true;
        // Follow the end once the rows are laid out.
        QTimer::singleShot(0, this, &TranscriptPeek::followEnd);
    }
}
