/*
 * Builds the transcript page's widgets. A set of font and colour helpers converts page points to
 * Qt sizes. PageText is a read-only text browser that takes plain text or styled runs, applies
 * line spacing and caches its height for one width. SummaryList lays out a recap header and
 * numbered items made of PageText. ScriptTurn shows an avatar, speaker label and time beside a
 * turn's merged text. It asks SpeakerFace for the speaker's Subject on every setTurn, and it
 * estimates a turn's height from character counts without laying text out.
 */
#include "call/TranscriptParts.h"

#include "call/PersonAvatar.h"
#include "call/SpeakerFace.h"
#include "call/TranscriptView.h"
#include "core/Theme.h"
#include "text/MarkdownBlocks.h"

#include <QApplication>
#include <QFontDatabase>
#include <QHBoxLayout>
#include <QLabel>
#include <QTextBlock>
#include <QTextCursor>
#include <QTextDocument>
#include <QVBoxLayout>

#include <cmath>

namespace PageStyle {

QFont systemFont(double points, QFont::Weight weight)
{
    QFont font = QApplication::font();
    // Qt points are 1/72 inch and logical pixels 1/96, so page size 16 becomes 12 points, which
    // draws 16 logical pixels.
    font.setPointSizeF(points * 0.75);
    font.setWeight(weight);
    return font;
}

QFont serifFont(double points, QFont::Weight weight, bool italic)
{
    // The style hint lets the font matcher fall back to some serif face when no family is
    // literally named "serif".
    QFont font(QStringLiteral("serif"));
    font.setStyleHint(QFont::Serif);
    font.setPointSizeF(points * 0.75);
    font.setWeight(weight);
    font.setItalic(italic);
    return font;
}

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
    // Scales the existing alpha, so an opaque colour at 0.85 ends at 0.85 and a half-transparent
    // one at 0.425.
    colour.setAlphaF(float(colour.alphaF() * alpha));
    return colour;
}

QLabel *textLabel(const QString &text, const QFont &font, const QColor &colour, QWidget *parent)
{
    auto *label = new QLabel(parent);
    // Plain format keeps a name containing "<" from being read as rich text.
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

} // namespace PageStyle

using namespace PageStyle;

// ---- PageText ----

PageText::PageText(const Style &style, QWidget *parent)
    : QTextBrowser(parent)
    , m_style(style)
{
    setFrameShape(QFrame::NoFrame);
    // With both scroll bars off, the widget's height must come from heightForWidth to show all the
    // text.
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    // With link opening off, a click only emits anchorClicked, forwarded as linkActivated, and the
    // browser never navigates.
    setOpenLinks(false);
    setOpenExternalLinks(false);
    setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::LinksAccessibleByMouse);
    setAutoFillBackground(false);
    viewport()->setAutoFillBackground(false);
    QPalette palette = this->palette();
    // A transparent base lets the page background show through.
    palette.setColor(QPalette::Base, Qt::transparent);
    palette.setColor(QPalette::Text, style.colour);
    setPalette(palette);
    // A zero margin makes the measured document height the text's height alone.
    document()->setDocumentMargin(0);
    QSizePolicy policy(QSizePolicy::Expanding, QSizePolicy::Preferred);
    policy.setHeightForWidth(true);
    setSizePolicy(policy);
    connect(this, &QTextBrowser::anchorClicked, this, &PageText::linkActivated);
}

void PageText::setPlain(const QString &text)
{
    // Skipping an unchanged plain text keeps the document, and with it any selection, untouched.
    // An empty document is always rebuilt.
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
    // LineDistanceHeight adds lineSpacing pixels between lines on top of the font's own height.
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
        // Inserts the unstyled text between the last run and `end`. For example, with text "say hi
        // now" and one run at 4 of length 2, "say " goes in plain, "hi" styled, and " now" plain
        // at the end.
        auto plainUpTo = [&](qsizetype end) {
            if (end > at)
                cursor.insertText(styled.text.mid(at, end - at), base);
            at = std::max(at, end);
        };
        for (const StyleRun &run : styled.runs) {
            plainUpTo(run.start);
            QTextCharFormat format = base;
            if (run.styles & InlineStyle::emphasis)
                format.setFontItalic(true);
            if (run.styles & InlineStyle::strong)
                format.setFontWeight(QFont::Bold);
            if (run.styles & InlineStyle::strikethrough)
                format.setFontStrikeOut(true);
            if (run.styles & InlineStyle::code) {
                QFont code = QFontDatabase::systemFont(QFontDatabase::FixedFont);
                // Code runs use the fixed-width system face at 90% of the page font's size.
                code.setPointSizeF(m_style.font.pointSizeF() * 0.9);
                format.setFontFamilies(code.families());
                format.setFontPointSize(code.pointSizeF());
            }
            if (!run.link.isEmpty()) {
                // The anchor makes a click on this run report run.link through anchorClicked.
                format.setAnchor(true);
                format.setAnchorHref(run.link);
                format.setFontUnderline(true);
            }
            cursor.insertText(styled.text.mid(run.start, run.length), format);
            at = run.start + run.length;
        }
        plainUpTo(styled.text.size());
    }
    // New content invalidates the cached height.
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
    // The width is set only to measure and then put back, so the displayed layout is not changed
    // by a query.
    doc->setTextWidth(width);
    // Rounding up keeps a fractional height from clipping the last line.
    const int height = int(std::ceil(doc->size().height()));
    doc->setTextWidth(old);
    m_measuredWidth = width;
    m_measuredHeight = height;
    return height;
}

QSize PageText::sizeHint() const
{
    // Before the widget has a width it is measured at 400.
    const int width = this->width() > 0 ? this->width() : 400;
    return { width, heightForWidth(width) };
}

QSize PageText::minimumSizeHint() const
{
    // Lets layouts shrink it to 40 wide; its real height comes from heightForWidth.
    return { 40, 0 };
}

void PageText::resizeEvent(QResizeEvent *event)
{
    QTextBrowser::resizeEvent(event);
    // After a width change, a height that no longer fits makes the layout ask again.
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

    // Items are numbered from 1 in the order summaryItems returned them.
    for (qsizetype i = 0; i < m_items.size(); ++i) {
        auto *row = new QHBoxLayout;
        row->setSpacing(0);
        auto *number = textLabel(QString::number(i + 1), serifFont(22, QFont::Medium, true), Theme::privateAmber, this);
        // A fixed number column lines up every item's text at the same left edge.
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

namespace {
// Shared by the layout and estimatedHeight; changing one without the other skews the estimate.
constexpr int sideWidth = 96;
constexpr int sideSpacing = 18;
constexpr double avatarSize = 22;
constexpr int textLineSpacing = 3;
constexpr int textTop = 2;

QFont turnTextFont()
{
    return serifFont(15.5, QFont::Normal);
}
QFont turnLabelFont()
{
    return spaced(systemFont(10.5, QFont::DemiBold), 1.2);
}
QFont turnTimeFont()
{
    return monoFont(10.5, QFont::Medium);
}
}

ScriptTurn::ScriptTurn(const Turn &turn, QWidget *parent)
    : QWidget(parent)
{
    auto *row = new QHBoxLayout(this);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(sideSpacing);

    auto *side = new QWidget(this);
    side->setFixedWidth(sideWidth);
    auto *column = new QVBoxLayout(side);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(4);
    // Starts with an empty subject; setTurn fills it in.
    m_avatar = new PersonAvatar({}, avatarSize, side);
    column->addWidget(m_avatar, 0, Qt::AlignRight);
    m_label = textLabel({}, turnLabelFont(), Theme::muted, side);
    column->addWidget(m_label, 0, Qt::AlignRight);
    m_time = textLabel({}, turnTimeFont(), Theme::muted, side);
    column->addWidget(m_time, 0, Qt::AlignRight);
    column->addStretch(1);
    row->addWidget(side, 0, Qt::AlignTop);

    auto *textColumn = new QVBoxLayout;
    textColumn->setContentsMargins(0, textTop, 0, 0);
    m_text = new PageText({ turnTextFont(), withAlpha(Theme::text, 0.85), textLineSpacing }, this);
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
    // A label still null has never been filled, so even a turn equal to the default still gets its
    // texts.
    if (m_turn == turn && !m_label->text().isNull())
        return;
    m_turn = turn;
    m_label->setText(TranscriptText::speakerLabel(turn.speaker));
    setColour(m_label, PersonAvatar::tint(subject.pageId));
    m_time->setVisible(turn.time.has_value());
    m_time->setText(turn.time ? TranscriptText::shortTime(*turn.time) : QString());
    // A turn's pieces are shown as one paragraph joined by single spaces.
    m_text->setPlain(turn.texts.join(QLatin1Char(' ')));
}

int ScriptTurn::estimatedHeight(const Turn &turn, int width)
{
    struct Measures
    {
        double charWidth;
        int line;
        int side;
        int time;
    };
    // Measured once: the fonts do not change while the program runs.
    static const Measures measures = [] {
        const QFontMetricsF text(turnTextFont());
        // The average advance over an ordinary sentence stands for one character's width.
        const QString sample = QStringLiteral("the staging numbers looked fine yesterday, but I want to look again");
        const int spacing = 4;
        return Measures { text.horizontalAdvance(sample) / double(sample.size()),
            int(std::ceil(text.height())) + textLineSpacing,
            int(avatarSize) + spacing + QFontMetrics(turnLabelFont()).height(),
            spacing + QFontMetrics(turnTimeFont()).height() };
    }();
    // Counts one space per join: ["Hi", "there"] gives 1 + 2 + 5 = 8.
    qsizetype characters = turn.texts.size() > 0 ? turn.texts.size() - 1 : 0;
    for (const QString &text : turn.texts)
        characters += text.size();
    // Words wrap whole, so a line holds a little less than its width in average characters.
    const double perLine = std::max(1.0, (width - sideWidth - sideSpacing) * 0.92 / measures.charWidth);
    // Even an empty turn counts as one line.
    const int lines = std::max(1, int(std::ceil(double(characters) / perLine)));
    const int side = measures.side + (turn.time ? measures.time : 0);
    // The turn is as tall as the taller of the side column and the text.
    return std::max(side, textTop + lines * measures.line);
}
