/*
 * Builds the transcript page as one column inside a scroll area and redraws its parts from the
 * CallTranscript and the TranscriptSources whenever one of their signals arrives. refresh runs
 * rebuild, which updates the kicker, title, byline, recap and turns in that order, reading the
 * transcript again each time. Only the byline subjects, the recap time and the line count are
 * kept, to detect change. Sizing goes through settle: TranscriptContent fits the page to the
 * viewport and the column, then TurnList::place builds the turns in view, and this repeats until
 * the height and the anchor turn stop moving. m_followEnd decides whether settle pins the view to
 * the bottom: new lines set it, the reader's actions on the bar clear it, and a new recap clears
 * it and jumps to the top.
 */
#include "call/TranscriptView.h"

#include "call/CallTranscript.h"
#include "call/PersonAvatar.h"
#include "call/Recap.h"
#include "call/SpeakerFace.h"
#include "call/TurnList.h"
#include "core/IsoTime.h"
#include "core/Theme.h"
#include "platform/Desktop.h"

#include <QEvent>
#include <QHBoxLayout>
#include <QLabel>
#include <QScrollArea>
#include <QScrollBar>
#include <QTimer>
#include <QVBoxLayout>

#include <cmath>

using namespace PageStyle;

namespace {

// The byline's overlapping avatars, each ringed in the page colour.
class AvatarStack : public QWidget
{
public:
    static constexpr double size = 26;
    static constexpr double ring = 2;
    static constexpr double overlap = 7;

    explicit AvatarStack(QWidget *parent)
        : QWidget(parent)
    {
        setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    }

    void setSubjects(const QList<Subject> &subjects)
    {
        // Every call replaces all avatars, which is why updateByline compares subjects before
        // calling.
        qDeleteAll(m_avatars);
        m_avatars.clear();
        const int side = int(size + ring);
        const int step = int(size - overlap);
        for (qsizetype i = 0; i < subjects.size(); ++i) {
            auto *avatar = new PersonAvatar(subjects[i], size, this);
            avatar->setRing(TranscriptView::background, ring);
            avatar->setGeometry(int(i) * step, 0, side, side);
            avatar->show();
            m_avatars.append(avatar);
        }
        // With size 26, ring 2 and overlap 7, side is 28 and step is 19, so three avatars span 2 ×
        // 19 + 28 = 76 px, each starting 19 px right of the previous one.
        const int width = subjects.isEmpty() ? 0 : int(subjects.size() - 1) * step + side;
        setFixedSize(width, subjects.isEmpty() ? 0 : side);
        // With no subjects the stack shrinks to 0×0 and hides.
        setVisible(!subjects.isEmpty());
    }

    int count() const { return int(m_avatars.size()); }

private:
    QList<PersonAvatar *> m_avatars;
};

} // namespace

// The scrolled page: the column at most 760 wide, centred in the full width, as tall as its content.
class TranscriptContent : public QWidget
{
public:
    static constexpr int columnWidth = 760;

    // Takes the column as its own child. The scroll area is only read, for its viewport size.
    TranscriptContent(QScrollArea *scroll, QWidget *column)
        : m_scroll(scroll)
        , m_column(column)
    {
        column->setParent(this);
    }

    // Sizes the page for the viewport's width and the column's content, at once.
    void relayout()
    {
        const QSize viewport = m_scroll->viewport()->size();
        const int width = std::min(columnWidth, viewport.width());
        // Activating the column's layout first makes heightForWidth account for changes still
        // pending in it.
        if (QLayout *layout = m_column->layout())
            layout->activate();
        int height = m_column->heightForWidth(width);
        // A negative heightForWidth means the column gives none, so its size hint's height stands
        // in.
        if (height < 0)
            height = m_column->sizeHint().height();
        // Page and column are at least as tall as the viewport, so the column's trailing stretch
        // fills a short page. Example: a viewport of 1000×600 with content 400 high gives a
        // 1000×600 page, and the column is 760 wide at x = 120; a viewport 500 wide puts a
        // 500-wide column at x = 0.
        resize(viewport.width(), std::max(viewport.height(), height));
        m_column->setGeometry((viewport.width() - width) / 2, 0, width, std::max(viewport.height(), height));
    }

private:
    QScrollArea *m_scroll;
    QWidget *m_column;
};

// ---- TranscriptView ----

TranscriptView::TranscriptView(CallTranscript *transcript, const TranscriptSources &sources, QWidget *parent)
    : QWidget(parent)
    , m_transcript(transcript)
    , m_sources(sources)
    , m_opener(std::make_unique<SystemUrlOpener>())
{
    // The page prefers the dark scheme whatever the desktop uses.
    QPalette palette = this->palette();
    palette.setColor(QPalette::Window, background);
    palette.setColor(QPalette::Base, background);
    palette.setColor(QPalette::WindowText, Theme::text);
    palette.setColor(QPalette::Text, Theme::text);
    palette.setColor(QPalette::Highlight, Theme::border);
    palette.setColor(QPalette::HighlightedText, Theme::text);
    palette.setColor(QPalette::ToolTipBase, Theme::bg1);
    palette.setColor(QPalette::ToolTipText, Theme::text);
    setPalette(palette);
    setAutoFillBackground(true);

    auto *outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    m_scroll = new QScrollArea(this);
    m_scroll->setFrameShape(QFrame::NoFrame);
    // Not widget-resizable: TranscriptContent sizes itself in relayout, because its height comes
    // from the column's height-for-width at the viewport width.
    m_scroll->setWidgetResizable(false);
    // Horizontal scrolling is off because the column is never wider than the viewport.
    m_scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    m_scroll->setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    m_scroll->viewport()->setAutoFillBackground(true);
    m_scroll->viewport()->setPalette(palette);
    // A quiet scroll bar in the page's colours.
    QPalette barPalette = palette;
    barPalette.setColor(QPalette::Button, Theme::bg1);
    barPalette.setColor(QPalette::Light, Theme::border);
    barPalette.setColor(QPalette::Midlight, Theme::border);
    barPalette.setColor(QPalette::Mid, background);
    barPalette.setColor(QPalette::Dark, background);
    barPalette.setColor(QPalette::Shadow, background);
    m_scroll->verticalScrollBar()->setPalette(barPalette);
    outer->addWidget(m_scroll);

    // Made without a parent; TranscriptContent adopts it further down.
    m_column = new QWidget;
    m_column->setAutoFillBackground(false);
    auto *page = new QVBoxLayout(m_column);
    page->setContentsMargins(56, 0, 56, 40);
    page->setSpacing(0);
    page->addSpacing(1); // "top"

    // Kicker.
    page->addSpacing(61);
    auto *kicker = new QHBoxLayout;
    kicker->setSpacing(8);
    const QFont kickerFont = spaced(systemFont(11, QFont::DemiBold), 1.4);
    // updateKicker switches this label to "LIVE CALL" while the call is live.
    m_callLabel = textLabel(QStringLiteral("CALL"), kickerFont, Theme::privateAmber, m_column);
    m_kickerParts = textLabel({}, kickerFont, Theme::muted, m_column);
    kicker->addWidget(m_callLabel, 0, Qt::AlignVCenter);
    kicker->addWidget(m_kickerParts, 0, Qt::AlignVCenter);
    kicker->addStretch(1);
    page->addLayout(kicker);

    // Title.
    page->addSpacing(14);
    m_title = new PageText({ serifFont(30, QFont::Medium), Theme::text, 2 }, m_column);
    page->addWidget(m_title);
    page->addSpacing(16);

    // Byline.
    auto *byline = new QHBoxLayout;
    byline->setSpacing(12);
    m_avatars = new AvatarStack(m_column);
    byline->addWidget(m_avatars, 0, Qt::AlignVCenter);
    m_headline = textLabel({}, systemFont(12.5), Theme::muted, m_column);
    m_headline->setWordWrap(true);
    // Caps the headline at two lines of its font; any longer text is cut off.
    m_headline->setMaximumHeight(QFontMetrics(m_headline->font()).lineSpacing() * 2);
    byline->addWidget(m_headline, 1, Qt::AlignVCenter);
    page->addLayout(byline);
    page->addSpacing(22);
    auto *rule = new QWidget(m_column);
    rule->setFixedHeight(1);
    rule->setAutoFillBackground(true);
    QPalette rulePalette = rule->palette();
    rulePalette.setColor(QPalette::Window, withAlpha(Theme::border, 0.6));
    rule->setPalette(rulePalette);
    page->addWidget(rule);

    // The recap block, when shown.
    m_recapSlot = new QVBoxLayout;
    m_recapSlot->setContentsMargins(0, 0, 0, 0);
    page->addLayout(m_recapSlot);

    // Ornament.
    page->addSpacing(30);
    auto *ornament = textLabel(QStringLiteral("✦   ✦   ✦"), systemFont(13), Theme::border, m_column);
    ornament->setAlignment(Qt::AlignHCenter);
    page->addWidget(ornament);
    page->addSpacing(22);

    // Section header.
    auto *section = new QHBoxLayout;
    section->addWidget(textLabel(QStringLiteral("THE CONVERSATION"), spaced(systemFont(11, QFont::DemiBold), 1.5),
                           Theme::muted, m_column),
        0, Qt::AlignBaseline);
    section->addStretch(1);
    m_count = textLabel({}, systemFont(11, QFont::Medium), Theme::muted, m_column);
    section->addWidget(m_count, 0, Qt::AlignBaseline);
    page->addLayout(section);
    page->addSpacing(16);

    // Visible only while TranscriptText::status returns a message, that is, while there are no
    // lines.
    m_status = textLabel({}, serifFont(15, QFont::Normal, true), Theme::muted, m_column);
    m_status->setWordWrap(true);
    page->addWidget(m_status);

    m_turnList = new TurnList(m_column);
    page->addWidget(m_turnList);
    page->addSpacing(1); // "end"
    page->addStretch(1);

    // Made after the column is filled, so it adopts the column with all its children. The filters
    // defer a settle when the column's layout asks for a relayout or the viewport is resized.
    m_content = new TranscriptContent(m_scroll, m_column);
    m_content->setAutoFillBackground(false);
    m_scroll->setWidget(m_content);
    m_column->installEventFilter(this);
    m_scroll->viewport()->installEventFilter(this);

    // The page follows new lines to the end; any scrolling by the reader lets go until the next line.
    QScrollBar *bar = m_scroll->verticalScrollBar();
    // While following, every growth of the range, as when the page gets taller, snaps the view to
    // the new bottom.
    connect(bar, &QScrollBar::rangeChanged, this, [this, bar](int, int max) {
        if (m_followEnd)
            bar->setValue(max);
    });
    // actionTriggered comes from the reader's actions on the bar, not from setValue, so settle's
    // own scrolling does not release the follow.
    connect(bar, &QScrollBar::actionTriggered, this, [this] { m_followEnd = false; });
    // Each change of scroll value runs settle again, so turns scrolled into view get built.
    connect(bar, &QScrollBar::valueChanged, this, &TranscriptView::settle);

    // m_transcript is a QPointer, so it reads as null once the transcript is destroyed; every
    // update checks it and falls back to empty content.
    if (m_transcript) {
        for (auto signal : { &CallTranscript::linesChanged, &CallTranscript::problemChanged,
                 &CallTranscript::loadedChanged, &CallTranscript::titleChanged, &CallTranscript::showsSummaryChanged })
            connect(m_transcript, signal, this, &TranscriptView::refresh);
    }
    // setSources ends in refresh, so the first rebuild happens here.
    setSources(sources);
}

TranscriptView::~TranscriptView() = default;

void TranscriptView::setSources(const TranscriptSources &sources)
{
    // Old recap connections are dropped first, so a replaced recap stops triggering refresh and
    // setting the same sources twice does not connect twice.
    for (const auto &connection : m_recapConnections)
        disconnect(connection);
    m_recapConnections.clear();
    m_sources = sources;
    if (m_sources.recap)
        m_recapConnections.append(
            connect(m_sources.recap.data(), &Recap::summaryChanged, this, &TranscriptView::refresh));
    refresh();
}

void TranscriptView::setUrlOpener(std::unique_ptr<UrlOpener> opener)
{
    m_opener = std::move(opener);
}

void TranscriptView::openLink(const QUrl &url)
{
    if (m_opener)
        m_opener->openWebLink(url);
}

void TranscriptView::refresh()
{
    rebuild();
}

void TranscriptView::rebuild()
{
    updateKicker();
    // The title falls back to a fixed phrase when there is no transcript or it has no title.
    const QString title
        = m_transcript && m_transcript->title() ? *m_transcript->title() : QStringLiteral("The conversation so far");
    m_title->setPlain(title);
    updateByline();
    updateRecap();
    updateTurns();
}

void TranscriptView::updateKicker()
{
    // Live only when a listening callback exists and answers true for the current time. The flag
    // is read again on every refresh.
    const bool live = m_sources.listening && m_sources.listening(IsoTime::now());
    m_callLabel->setText(live ? QStringLiteral("LIVE CALL") : QStringLiteral("CALL"));
    const QStringList parts = m_transcript ? TranscriptText::kickerParts(m_transcript->lines(), live) : QStringList();
    m_kickerParts->setVisible(!parts.isEmpty());
    // For example "· started 10:42 AM · 12 min so far", shown after the CALL label.
    m_kickerParts->setText(parts.isEmpty() ? QString() : QStringLiteral("· ") + parts.join(QStringLiteral(" · ")));
}

void TranscriptView::updateByline()
{
    const QList<TranscriptText::Speaker> roster
        = m_transcript ? TranscriptText::roster(m_transcript->lines()) : QList<TranscriptText::Speaker>();
    QList<Subject> subjects;
    for (const TranscriptText::Speaker &speaker : roster)
        subjects.append(SpeakerFace::subject(speaker.userId, speaker.name));
    // Avatars are rebuilt only when the subject list differs from the one shown last.
    if (subjects != m_bylineSubjects) {
        m_bylineSubjects = subjects;
        // m_avatars is declared as a QWidget, but it is always the AvatarStack made in the
        // constructor.
        static_cast<AvatarStack *>(m_avatars)->setSubjects(subjects);
    }
    m_headline->setText(TranscriptText::headline(roster));
}

void TranscriptView::updateRecap()
{
    std::optional<Recap::Summary> shown;
    // A recap shows only when the page was asked for one, a recap source exists, and that source
    // has a summary.
    if (m_transcript && m_transcript->showsSummary() && m_sources.recap && m_sources.recap->summary())
        shown = *m_sources.recap->summary();
    const std::optional<double> at = shown ? std::optional(shown->at) : std::nullopt;
    // The widget is rebuilt when the summary's time differs from the stored one, or when a summary
    // is wanted but none is shown, or the other way round. A body that changes under the same time
    // keeps the old widget.
    const bool changed = at != m_recapAt || (shown.has_value() != (m_recap != nullptr));
    if (changed) {
        delete m_recap;
        m_recap = nullptr;
        if (shown) {
            m_recap = new SummaryList(m_sources.recap->span(), shown->body, shown->at, m_column);
            connect(m_recap, &SummaryList::linkActivated, this, &TranscriptView::openLink);
            m_recapSlot->addWidget(m_recap);
            m_recap->show();
        }
    }
    // Runs when the shown recap time differs from the last one, which includes a recap coming back
    // after being hidden. Hiding one only clears the stored time.
    if (at != m_recapAt) {
        m_recapAt = at;
        if (at) {
            // A new recap: the reader starts from the top, where it is.
            m_followEnd = false;
            // Deferred to a later event-loop pass so that the new SummaryList is laid out. settle
            // runs first so the bar's range and the built turns match before the jump to 0.
            QTimer::singleShot(0, this, [this] {
                settle();
                m_scroll->verticalScrollBar()->setValue(0);
            });
        }
    }
}

void TranscriptView::updateTurns()
{
    const QList<CallTranscriptLine> lines = m_transcript ? m_transcript->lines() : QList<CallTranscriptLine>();
    const QList<Turn> turns = Turn::runs(lines);
    // Counts lines, not turns: three lines forming two runs read "From the top · 3 lines".
    m_count->setText(QStringLiteral("From the top · ") + QString::number(lines.size()) + QStringLiteral(" lines"));
    const std::optional<QString> status = m_transcript ? TranscriptText::status(*m_transcript) : std::nullopt;
    m_status->setVisible(status.has_value());
    m_status->setText(status.value_or(QString()));

    m_turnList->setTurns(turns);
    // m_lineCount starts at -1, so the first update always counts as a change. New lines pin the
    // page to the end unless a recap is shown, in which case the reader stays where they are. The
    // early return is there because scrollToEnd already settles.
    if (lines.size() != m_lineCount) {
        m_lineCount = lines.size();
        if (!m_recap) {
            scrollToEnd();
            return;
        }
    }
    settle();
}

void TranscriptView::scrollToEnd()
{
    m_followEnd = true;
    settle();
}

bool TranscriptView::eventFilter(QObject *watched, QEvent *event)
{
    // Layout requests of the column and resizes of the viewport do not settle inside the event;
    // they hand the work to m_settleTurn, which calls settle.
    if ((watched == m_column && event->type() == QEvent::LayoutRequest)
        || (watched == m_scroll->viewport() && event->type() == QEvent::Resize))
        settleSoon();
    return QWidget::eventFilter(watched, event);
}

void TranscriptView::settleSoon()
{
    m_settleTurn.request();
}

void TranscriptView::settle()
{
    // Guard against re-entry: the setValue calls below emit valueChanged, which is connected back
    // to settle.
    if (m_settling)
        return;
    m_settling = true;
    QScrollBar *bar = m_scroll->verticalScrollBar();
    int shift = 0;
    // Building the turns in view measures them, which changes the page's height and may bring others into view.
    for (int pass = 0; pass < 8; ++pass) {
        m_content->relayout();
        if (m_followEnd)
            bar->setValue(bar->maximum());
        else if (shift != 0)
            bar->setValue(bar->value() + shift);
        // The list's offset in the page turns the scroll value into the list's own coordinates:
        // with the bar at 900 and the list starting at 350, place gets 550 to 550 plus the
        // viewport height.
        const int offset = m_turnList->mapTo(m_content, QPoint(0, 0)).y();
        const int top = bar->value() - offset;
        const TurnList::Placed placed = m_turnList->place(top, top + m_scroll->viewport()->height());
        shift = placed.shift;
        if (!placed.heightChanged && shift == 0)
            break;
    }
    m_settling = false;
}

QString TranscriptView::kickerText() const
{
    // isVisibleTo(this) reads the flag set in updateKicker even while the window is hidden, where
    // isVisible would read false.
    return m_kickerParts->isVisibleTo(this) ? m_callLabel->text() + QLatin1Char(' ') + m_kickerParts->text()
                                            : m_callLabel->text();
}

QString TranscriptView::titleText() const
{
    return m_title->plainText();
}

QString TranscriptView::headlineText() const
{
    return m_headline->text();
}

QString TranscriptView::sectionCount() const
{
    return m_count->text();
}

std::optional<QString> TranscriptView::statusText() const
{
    return m_status->isVisibleTo(this) ? std::optional(m_status->text()) : std::nullopt;
}

int TranscriptView::avatarCount() const
{
    return static_cast<AvatarStack *>(m_avatars)->count();
}

bool TranscriptView::showsRecap() const
{
    return m_recap != nullptr;
}

QList<Turn> TranscriptView::shownTurns() const
{
    return m_turnList->turns();
}
