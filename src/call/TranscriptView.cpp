#include "call/TranscriptView.h"

#include "call/Recap.h"
#include "core/IsoTime.h"
#include "core/Theme.h"
#include "core/WikiHome.h"
#include "platform/Desktop.h"
#include "text/MarkdownBlocks.h"
#include "text/StyledText.h"

#include <QApplication>
#include <QDateTime>
#include <QDir>
#include <QFontDatabase>
#include <QHBoxLayout>
#include <QLabel>
#include <QLocale>
#include <QScrollArea>
#include <QScrollBar>
#include <QTextBlock>
#include <QTextCursor>
#include <QTextDocument>
#include <QTimer>
#include <QVBoxLayout>

#include <cmath>

// ---- Turn ----

QList<Turn> Turn::runs(const QList<CallTranscriptLine> &lines)
{
    QList<Turn> turns;
    for (const CallTranscriptLine &line : lines) {
        if (!turns.isEmpty() && turns.last().speaker == line.speaker) {
            turns.last().texts.append(line.text);
            continue;
        }
        turns.append(Turn { line.id, line.speaker, line.userId, line.time, { line.text } });
    }
    return turns;
}

// ---- SpeakerFace ----

namespace {

struct FaceListing
{
    std::optional<QString> dir;
    QStringList files;
    double listedAt = -62135596800.0; // the distant past
};

FaceListing &faces()
{
    static FaceListing listing;
    return listing;
}

constexpr double relistAfter = 30.0;

QStringList blankPieces(const QString &text)
{
    return text.split(QLatin1Char(' '), Qt::SkipEmptyParts);
}

bool isMark(char32_t c)
{
    const QChar::Category category = QChar::category(c);
    return category == QChar::Mark_NonSpacing || category == QChar::Mark_SpacingCombining
        || category == QChar::Mark_Enclosing;
}

// The first user-perceived character: one code point and the combining marks after it.
QString firstCharacter(const QString &text)
{
    const QList<uint> scalars = text.toUcs4();
    QString out;
    for (qsizetype i = 0; i < scalars.size(); ++i) {
        const char32_t c = scalars[i];
        if (i > 0 && !isMark(c))
            break;
        out.append(QString::fromUcs4(&c, 1));
    }
    return out;
}

QString stem(const QString &file)
{
    const qsizetype dot = file.lastIndexOf(QLatin1Char('.'));
    return dot > 0 ? file.left(dot) : file;
}

} // namespace

QString SpeakerFace::dir()
{
    FaceListing &listing = faces();
    if (!listing.dir)
        listing.dir = WikiHome::root() + QStringLiteral("/people/avatars");
    return *listing.dir;
}

void SpeakerFace::resetForTesting()
{
    faces() = FaceListing {};
}

QString SpeakerFace::slug(const QString &name)
{
    const QString lower = name.toLower().normalized(QString::NormalizationForm_C);
    QStringList pieces;
    QString piece;
    for (const uint scalar : lower.toUcs4()) {
        const char32_t c = scalar;
        // A combining mark belongs to the letter before it.
        if (QChar::isLetterOrNumber(c) || (isMark(c) && !piece.isEmpty())) {
            piece.append(QString::fromUcs4(&c, 1));
        } else if (!piece.isEmpty()) {
            pieces.append(piece);
            piece.clear();
        }
    }
    if (!piece.isEmpty())
        pieces.append(piece);
    return pieces.join(QLatin1Char('-'));
}

QString SpeakerFace::initials(const QString &name)
{
    QString out;
    for (const QString &piece : blankPieces(name).mid(0, 2))
        out += firstCharacter(piece);
    return out.toUpper();
}

Subject SpeakerFace::subject(
    std::optional<qint64> id, const QString &name, const QString &dir, const QStringList &files)
{
    const QString nameSlug = slug(name);
    std::optional<QString> picture;
    if (id) {
        const QString suffix = QLatin1Char('_') + QString::number(*id);
        for (const QString &file : files) {
            if (stem(file).endsWith(suffix)) {
                picture = file;
                break;
            }
        }
    }
    if (!picture && !nameSlug.isEmpty()) {
        const QString prefix = nameSlug + QLatin1Char('_');
        for (const QString &file : files) {
            const QString s = stem(file);
            if (s == nameSlug || s.startsWith(prefix)) {
                picture = file;
                break;
            }
        }
    }
    Subject subject;
    subject.pageId = QStringLiteral("speaker/") + (id ? QString::number(*id) : nameSlug);
    subject.name = name;
    subject.initials = initials(name);
    if (picture)
        subject.avatarPath = dir + QLatin1Char('/') + *picture;
    return subject;
}

Subject SpeakerFace::subject(std::optional<qint64> id, const QString &name, double now)
{
    const QString folder = dir();
    FaceListing &listing = faces();
    if (now - listing.listedAt > relistAfter) {
        // The directory's own order: the first match wins, as the folder lists it.
        listing.files = QDir(folder).entryList(
            QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot, QDir::Unsorted);
        listing.listedAt = now;
    }
    return subject(id, name, folder, listing.files);
}

Subject SpeakerFace::subject(std::optional<qint64> id, const QString &name)
{
    return subject(id, name, IsoTime::now());
}

// ---- TranscriptText ----

QList<TranscriptText::Speaker> TranscriptText::roster(const QList<CallTranscriptLine> &lines)
{
    QList<Speaker> speakers;
    for (const CallTranscriptLine &line : lines) {
        const int words = int(blankPieces(line.text).size());
        auto found = std::find_if(
            speakers.begin(), speakers.end(), [&](const Speaker &speaker) { return speaker.name == line.speaker; });
        if (found == speakers.end())
            speakers.append(Speaker { line.speaker, line.userId, words });
        else
            found->words += words;
    }
    std::stable_sort(
        speakers.begin(), speakers.end(), [](const Speaker &a, const Speaker &b) { return a.words > b.words; });
    return speakers;
}

QString TranscriptText::headline(const QList<Speaker> &roster)
{
    if (roster.isEmpty())
        return {};
    if (roster.size() == 1)
        return roster.first().name;
    QStringList others;
    for (qsizetype i = 1; i < roster.size(); ++i) {
        const QStringList pieces = blankPieces(roster[i].name);
        others.append(pieces.isEmpty() ? roster[i].name : pieces.first());
    }
    QString joined = others.last();
    if (others.size() > 1)
        joined = QStringList(others.mid(0, others.size() - 1)).join(QStringLiteral(", ")) + QStringLiteral(" and ")
            + others.last();
    return roster.first().name + QStringLiteral(", with ") + joined;
}

int TranscriptText::kickerMinutes(double seconds)
{
    const double minutes = std::trunc(seconds / 60.0);
    return minutes < 2 ? 1 : int(minutes);
}

QStringList TranscriptText::kickerParts(const QList<CallTranscriptLine> &lines, bool live)
{
    QStringList parts;
    if (lines.isEmpty() || !lines.first().time)
        return parts;
    const double first = *lines.first().time;
    parts.append(QStringLiteral("started ") + shortTime(first));
    if (const std::optional<double> last = lines.last().time) {
        QString length = QString::number(kickerMinutes(*last - first)) + QStringLiteral(" min");
        if (live)
            length += QStringLiteral(" so far");
        parts.append(length);
    }
    return parts;
}

std::optional<QString> TranscriptText::status(const CallTranscript &transcript)
{
    if (!transcript.lines().isEmpty())
        return std::nullopt;
    if (transcript.problem())
        return *transcript.problem();
    if (transcript.loaded())
        return QStringLiteral("Nothing has been said yet.");
    return QStringLiteral("Reading the transcript…");
}

QString TranscriptText::speakerLabel(const QString &speaker)
{
    const QStringList pieces = blankPieces(speaker);
    return pieces.isEmpty() ? QString() : pieces.first().toUpper();
}

QStringList TranscriptText::summaryItems(const QString &text)
{
    QStringList items;
    for (const MarkdownBlocks::Block &block : MarkdownBlocks::parse(text)) {
        if (block.kind == MarkdownBlocks::Block::Kind::Paragraph)
            items.append(block.text);
        else if (block.kind == MarkdownBlocks::Block::Kind::List)
            items.append(block.items);
    }
    return items;
}

QString TranscriptText::shortTime(double at)
{
    const QDateTime local = QDateTime::fromMSecsSinceEpoch(qint64(std::llround(at * 1000.0))).toLocalTime();
    return QLocale().toString(local.time(), QLocale::ShortFormat);
}

// ---- fonts and small widgets ----

namespace {

// Sizes below are in the page's points: one point is one logical pixel.
QFont systemFont(double points, QFont::Weight weight = QFont::Normal)
{
    QFont font = QApplication::font();
    font.setPointSizeF(points * 0.75);
    font.setWeight(weight);
    return font;
}

QFont serifFont(double points, QFont::Weight weight, bool italic = false)
{
    QFont font(QStringLiteral("serif"));
    font.setStyleHint(QFont::Serif);
    font.setPointSizeF(points * 0.75);
    font.setWeight(weight);
    font.setItalic(italic);
    return font;
}

// Qt 6.4 has no tabular-figures switch: times use a monospaced face so their digits line up.
QFont monoFont(double points, QFont::Weight weight)
{
    QFont font = QFontDatabase::systemFont(QFontDatabase::FixedFont);
    font.setPointSizeF(points * 0.75);
    font.setWeight(weight);
    return font;
}

QFont spaced(QFont font, double spacing)
{
    font.setLetterSpacing(QFont::AbsoluteSpacing, spacing);
    return font;
}

QColor withAlpha(QColor colour, double alpha)
{
    colour.setAlphaF(float(colour.alphaF() * alpha));
    return colour;
}

QLabel *textLabel(const QString &text, const QFont &font, const QColor &colour, QWidget *parent)
{
    auto *label = new QLabel(parent);
    label->setTextFormat(Qt::PlainText);
    label->setText(text);
    label->setFont(font);
    QPalette palette = label->palette();
    palette.setColor(QPalette::WindowText, colour);
    label->setPalette(palette);
    return label;
}

void setColour(QLabel *label, const QColor &colour)
{
    QPalette palette = label->palette();
    palette.setColor(QPalette::WindowText, colour);
    label->setPalette(palette);
}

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
        const int width = subjects.isEmpty() ? 0 : int(subjects.size() - 1) * step + side;
        setFixedSize(width, subjects.isEmpty() ? 0 : side);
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

    TranscriptContent(QScrollArea *scroll, QWidget *column)
        : m_scroll(scroll)
        , m_column(column)
    {
        column->setParent(this);
        column->installEventFilter(this);
        scroll->viewport()->installEventFilter(this);
    }

    // Sizes the page for the viewport's width and the column's content, at once.
    void relayout()
    {
        const QSize viewport = m_scroll->viewport()->size();
        const int width = std::min(columnWidth, viewport.width());
        if (QLayout *layout = m_column->layout())
            layout->activate();
        int height = m_column->heightForWidth(width);
        if (height < 0)
            height = m_column->sizeHint().height();
        resize(viewport.width(), std::max(viewport.height(), height));
        m_column->setGeometry((viewport.width() - width) / 2, 0, width, std::max(viewport.height(), height));
    }

protected:
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        if ((watched == m_column && event->type() == QEvent::LayoutRequest)
            || (watched == m_scroll->viewport() && event->type() == QEvent::Resize))
            QTimer::singleShot(0, this, [this] { relayout(); });
        return QWidget::eventFilter(watched, event);
    }

private:
    QScrollArea *m_scroll;
    QWidget *m_column;
};

// ---- PageText ----

PageText::PageText(const Style &style, QWidget *parent)
    : QTextBrowser(parent)
    , m_style(style)
{
    setFrameShape(QFrame::NoFrame);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setOpenLinks(false);
    setOpenExternalLinks(false);
    setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::LinksAccessibleByMouse);
    setAutoFillBackground(false);
    viewport()->setAutoFillBackground(false);
    QPalette palette = this->palette();
    palette.setColor(QPalette::Base, Qt::transparent);
    palette.setColor(QPalette::Text, style.colour);
    setPalette(palette);
    document()->setDocumentMargin(0);
    QSizePolicy policy(QSizePolicy::Expanding, QSizePolicy::Preferred);
    policy.setHeightForWidth(true);
    setSizePolicy(policy);
    connect(this, &QTextBrowser::anchorClicked, this, &PageText::linkActivated);
}

void PageText::setPlain(const QString &text)
{
    if (!m_styled && m_plain == text && !document()->isEmpty())
        return;
    m_plain = text;
    m_styled.reset();
    applyLayout();
}

void PageText::setStyled(const StyledText &text)
{
    m_styled = text;
    m_plain = text.text;
    applyLayout();
}

QString PageText::plainText() const
{
    return m_plain;
}

void PageText::applyLayout()
{
    QTextDocument *doc = document();
    doc->clear();
    doc->setDefaultFont(m_style.font);
    QTextCursor cursor(doc);
    QTextBlockFormat block;
    block.setLineHeight(m_style.lineSpacing, QTextBlockFormat::LineDistanceHeight);
    cursor.setBlockFormat(block);
    QTextCharFormat base;
    base.setFont(m_style.font);
    base.setForeground(m_style.colour);

    // Text goes in as text: insertText never interprets markup.
    if (!m_styled) {
        cursor.insertText(m_plain, base);
    } else {
        const StyledText &styled = *m_styled;
        qsizetype at = 0;
        auto plainUpTo = [&](qsizetype end) {
            if (end > at)
                cursor.insertText(styled.text.mid(at, end - at), base);
            at = std::max(at, end);
        };
        for (const StyleRun &run : styled.runs) {
            plainUpTo(run.start);
            QTextCharFormat format = base;
            if (run.styles & InlineStyle::Emphasis)
                format.setFontItalic(true);
            if (run.styles & InlineStyle::Strong)
                format.setFontWeight(QFont::Bold);
            if (run.styles & InlineStyle::Strikethrough)
                format.setFontStrikeOut(true);
            if (run.styles & InlineStyle::Code) {
                QFont code = QFontDatabase::systemFont(QFontDatabase::FixedFont);
                code.setPointSizeF(m_style.font.pointSizeF() * 0.9);
                format.setFontFamilies(code.families());
                format.setFontPointSize(code.pointSizeF());
            }
            if (!run.link.isEmpty()) {
                format.setAnchor(true);
                format.setAnchorHref(run.link);
                format.setFontUnderline(true);
            }
            cursor.insertText(styled.text.mid(run.start, run.length), format);
            at = run.start + run.length;
        }
        plainUpTo(styled.text.size());
    }
    m_measuredWidth = -1;
    // Every block (a text may hold line breaks) gets the line spacing.
    for (QTextBlock b = doc->begin(); b.isValid(); b = b.next()) {
        QTextCursor c(b);
        c.setBlockFormat(block);
    }
    updateGeometry();
}

int PageText::heightForWidth(int width) const
{
    // Layouts ask often and mostly for the same width; laying the text out costs more than remembering.
    if (width == m_measuredWidth)
        return m_measuredHeight;
    QTextDocument *doc = document();
    const qreal old = doc->textWidth();
    doc->setTextWidth(width);
    const int height = int(std::ceil(doc->size().height()));
    doc->setTextWidth(old);
    m_measuredWidth = width;
    m_measuredHeight = height;
    return height;
}

QSize PageText::sizeHint() const
{
    const int width = this->width() > 0 ? this->width() : 400;
    return { width, heightForWidth(width) };
}

QSize PageText::minimumSizeHint() const
{
    return { 40, 0 };
}

void PageText::resizeEvent(QResizeEvent *event)
{
    QTextBrowser::resizeEvent(event);
    if (heightForWidth(width()) != height())
        updateGeometry();
}

// ---- SummaryList ----

SummaryList::SummaryList(const QString &span, const QString &text, double at, QWidget *parent)
    : QWidget(parent)
    , m_items(TranscriptText::summaryItems(text))
{
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(12);

    auto *header = new QHBoxLayout;
    header->setContentsMargins(0, 24, 0, 2);
    header->addWidget(
        textLabel(QStringLiteral("The last ") + span, serifFont(17, QFont::Medium, true), Theme::privateAmber, this), 0,
        Qt::AlignBaseline);
    header->addStretch(1);
    header->addWidget(
        textLabel(QStringLiteral("as of ") + TranscriptText::shortTime(at), systemFont(11), Theme::muted, this), 0,
        Qt::AlignBaseline);
    layout->addLayout(header);

    for (qsizetype i = 0; i < m_items.size(); ++i) {
        auto *row = new QHBoxLayout;
        row->setSpacing(0);
        auto *number = textLabel(QString::number(i + 1), serifFont(22, QFont::Medium, true), Theme::privateAmber, this);
        number->setFixedWidth(34);
        number->setAlignment(Qt::AlignLeft | Qt::AlignTop);
        row->addWidget(number, 0, Qt::AlignTop);
        auto *item = new PageText({ serifFont(16.5, QFont::Normal), TranscriptView::recapText, 3 }, this);
        item->setStyled(MarkdownBlocks::inlineStyled(m_items[i]));
        // Sit the item's first line on the number's baseline.
        const int drop = QFontMetrics(number->font()).ascent() - QFontMetrics(serifFont(16.5, QFont::Normal)).ascent();
        item->setContentsMargins(0, std::max(0, drop), 0, 0);
        connect(item, &PageText::linkActivated, this, &SummaryList::linkActivated);
        row->addWidget(item, 1);
        layout->addLayout(row);
    }
}

// ---- ScriptTurn ----

ScriptTurn::ScriptTurn(const Turn &turn, QWidget *parent)
    : QWidget(parent)
{
    auto *row = new QHBoxLayout(this);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(18);

    auto *side = new QWidget(this);
    side->setFixedWidth(96);
    auto *column = new QVBoxLayout(side);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(4);
    m_avatar = new PersonAvatar({}, 22, side);
    column->addWidget(m_avatar, 0, Qt::AlignRight);
    m_label = textLabel({}, spaced(systemFont(10.5, QFont::DemiBold), 1.2), Theme::muted, side);
    column->addWidget(m_label, 0, Qt::AlignRight);
    m_time = textLabel({}, monoFont(10.5, QFont::Medium), Theme::muted, side);
    column->addWidget(m_time, 0, Qt::AlignRight);
    column->addStretch(1);
    row->addWidget(side, 0, Qt::AlignTop);

    auto *textColumn = new QVBoxLayout;
    textColumn->setContentsMargins(0, 2, 0, 0);
    m_text = new PageText({ serifFont(15.5, QFont::Normal), withAlpha(Theme::text, 0.85), 3 }, this);
    textColumn->addWidget(m_text);
    textColumn->addStretch(1);
    row->addLayout(textColumn, 1);

    setTurn(turn);
}

void ScriptTurn::setTurn(const Turn &turn)
{
    // The subject is asked for on every refresh: a picture added to the folder shows without a new line.
    const Subject subject = SpeakerFace::subject(turn.userId, turn.speaker);
    m_avatar->setSubject(subject);
    if (m_turn == turn && !m_label->text().isNull())
        return;
    m_turn = turn;
    m_label->setText(TranscriptText::speakerLabel(turn.speaker));
    setColour(m_label, PersonAvatar::tint(subject.pageId));
    m_time->setVisible(turn.time.has_value());
    m_time->setText(turn.time ? TranscriptText::shortTime(*turn.time) : QString());
    m_text->setPlain(turn.texts.join(QLatin1Char(' ')));
}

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
    m_scroll->setWidgetResizable(false);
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

    m_status = textLabel({}, serifFont(15, QFont::Normal, true), Theme::muted, m_column);
    m_status->setWordWrap(true);
    page->addWidget(m_status);

    m_turns = new QVBoxLayout;
    m_turns->setSpacing(14);
    m_turns->setContentsMargins(0, 0, 0, 0);
    page->addLayout(m_turns);
    page->addSpacing(1); // "end"
    page->addStretch(1);

    m_content = new TranscriptContent(m_scroll, m_column);
    m_content->setAutoFillBackground(false);
    m_scroll->setWidget(m_content);

    // The page follows new lines to the end; any scrolling by the reader lets go until the next line.
    QScrollBar *bar = m_scroll->verticalScrollBar();
    connect(bar, &QScrollBar::rangeChanged, this, [this, bar](int, int max) {
        if (m_followEnd)
            bar->setValue(max);
    });
    connect(bar, &QScrollBar::actionTriggered, this, [this] { m_followEnd = false; });

    if (m_transcript) {
        for (auto signal : { &CallTranscript::linesChanged, &CallTranscript::problemChanged,
                 &CallTranscript::loadedChanged, &CallTranscript::titleChanged, &CallTranscript::showsSummaryChanged })
            connect(m_transcript, signal, this, &TranscriptView::refresh);
    }
    setSources(sources);
}

TranscriptView::~TranscriptView() = default;

void TranscriptView::setSources(const TranscriptSources &sources)
{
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
    const QString title
        = m_transcript && m_transcript->title() ? *m_transcript->title() : QStringLiteral("The conversation so far");
    m_title->setPlain(title);
    updateByline();
    updateRecap();
    updateTurns();
}

void TranscriptView::updateKicker()
{
    const bool live = m_sources.listening && m_sources.listening(IsoTime::now());
    m_callLabel->setText(live ? QStringLiteral("LIVE CALL") : QStringLiteral("CALL"));
    const QStringList parts = m_transcript ? TranscriptText::kickerParts(m_transcript->lines(), live) : QStringList();
    m_kickerParts->setVisible(!parts.isEmpty());
    m_kickerParts->setText(parts.isEmpty() ? QString() : QStringLiteral("· ") + parts.join(QStringLiteral(" · ")));
}

void TranscriptView::updateByline()
{
    const QList<TranscriptText::Speaker> roster
        = m_transcript ? TranscriptText::roster(m_transcript->lines()) : QList<TranscriptText::Speaker>();
    QList<Subject> subjects;
    for (const TranscriptText::Speaker &speaker : roster)
        subjects.append(SpeakerFace::subject(speaker.userId, speaker.name));
    if (subjects != m_bylineSubjects) {
        m_bylineSubjects = subjects;
        static_cast<AvatarStack *>(m_avatars)->setSubjects(subjects);
    }
    m_headline->setText(TranscriptText::headline(roster));
}

void TranscriptView::updateRecap()
{
    std::optional<Recap::Summary> shown;
    if (m_transcript && m_transcript->showsSummary() && m_sources.recap && m_sources.recap->summary())
        shown = *m_sources.recap->summary();
    const std::optional<double> at = shown ? std::optional(shown->at) : std::nullopt;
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
    if (at != m_recapAt) {
        m_recapAt = at;
        if (at) {
            // A new recap: the reader starts from the top, where it is.
            m_followEnd = false;
            QTimer::singleShot(0, this, [this] {
                m_content->relayout();
                m_scroll->verticalScrollBar()->setValue(0);
            });
        }
    }
}

void TranscriptView::updateTurns()
{
    const QList<CallTranscriptLine> lines = m_transcript ? m_transcript->lines() : QList<CallTranscriptLine>();
    const QList<Turn> turns = Turn::runs(lines);
    m_count->setText(QStringLiteral("From the top · ") + QString::number(lines.size()) + QStringLiteral(" lines"));
    const std::optional<QString> status = m_transcript ? TranscriptText::status(*m_transcript) : std::nullopt;
    m_status->setVisible(status.has_value());
    m_status->setText(status.value_or(QString()));

    // Unchanged turns keep their widgets: a new line usually only grows the last turn or adds one.
    for (qsizetype i = 0; i < turns.size(); ++i) {
        if (i < m_turnViews.size()) {
            m_turnViews[i]->setTurn(turns[i]);
        } else {
            auto *view = new ScriptTurn(turns[i], m_column);
            m_turns->addWidget(view);
            view->show(); // counted by the layout now, not after the next event loop turn
            m_turnViews.append(view);
        }
    }
    while (m_turnViews.size() > turns.size())
        delete m_turnViews.takeLast();

    if (lines.size() != m_lineCount) {
        m_lineCount = lines.size();
        if (!m_recap)
            scrollToEnd();
    }
}

void TranscriptView::scrollToEnd()
{
    m_followEnd = true;
    m_content->relayout();
    QScrollBar *bar = m_scroll->verticalScrollBar();
    bar->setValue(bar->maximum());
}

QString TranscriptView::kickerText() const
{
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
    QList<Turn> turns;
    for (const ScriptTurn *view : m_turnViews)
        turns.append(view->turn());
    return turns;
}
