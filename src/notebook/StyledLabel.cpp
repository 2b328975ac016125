/*
 * Lays out a StyledText with QTextLayout, applying each run's styles, a line cap that ends in an
 * ellipsis, and a point after the last character. It also wraps that layout in a widget with
 * height-for-width. StyledTextLayout::layout() must run before height, lineCount, draw or linkAt
 * report anything, while naturalWidth builds its own unwrapped layout and caches it. StyledLabel
 * keeps two recent layouts per width for text with and without room for a trailing symbol, and
 * clears them in changed() whenever the text, options or symbol change. Mouse handlers look up
 * link runs and call the link handler on a click.
 */
#include "notebook/StyledLabel.h"

#include "notebook/CardFont.h"
#include "notebook/CardPresentation.h"
#include "notebook/CardSymbols.h"

#include <QMouseEvent>
#include <QPainter>
#include <QTextLayout>

#include <algorithm>
#include <cmath>

namespace {
// Wide enough that lines break only at explicit line separators when measuring natural width.
constexpr double unlimitedWidth = 1e6;
}

// StyledTextLayout

StyledTextLayout::StyledTextLayout(const StyledText &text, const Options &options)
    : m_text(text)
    , m_options(options)
{ }

StyledTextLayout::~StyledTextLayout() = default;

namespace {

// The whole-text strike-out range comes first, and each run's own format repeats the strike-out
// when struckOut is set. A run with a link gets the link colour only if one is valid; otherwise it
// is laid out like plain text.
std::unique_ptr<QTextLayout> buildLayout(const StyledText &styled, const StyledTextLayout::Options &options, bool wrap)
{
    QString text = styled.text;
    // Same length, so the runs' offsets stay valid.
    text.replace(u'\n', QChar::LineSeparator);
    auto layout = std::make_unique<QTextLayout>(text, options.font);
    QTextOption option;
    option.setWrapMode(wrap ? QTextOption::WrapAtWordBoundaryOrAnywhere : QTextOption::NoWrap);
    option.setAlignment(options.alignment);
    layout->setTextOption(option);
    QList<QTextLayout::FormatRange> formats;
    if (options.struckOut && !text.isEmpty()) {
        QTextCharFormat format;
        format.setFontStrikeOut(true);
        formats.append({ 0, int(text.size()), format });
    }
    for (const StyleRun &run : styled.runs) {
        QTextCharFormat format;
        if (run.styles & InlineStyle::strong)
            format.setFontWeight(QFont::Bold);
        if (run.styles & InlineStyle::emphasis)
            format.setFontItalic(true);
        if (run.styles & InlineStyle::strikethrough || options.struckOut)
            format.setFontStrikeOut(true);
        if (run.styles & InlineStyle::code) {
            format.setFontFamilies(QFontDatabase::systemFont(QFontDatabase::FixedFont).families());
            format.setFontFixedPitch(true);
        }
        if (!run.link.isEmpty() && options.linkColor.isValid())
            format.setForeground(options.linkColor);
        formats.append({ int(run.start), int(run.length), format });
    }
    layout->setFormats(formats);
    return layout;
}

} // namespace

// Example: with no wrapping, a requested width of 100 and a natural width of 140.3 give a line
// width of 141. Height adds each line's height plus lineSpacing and then drops the last spacing,
// so three 20 px lines with spacing 4 give 68. m_lines counts only the lines placed.
void StyledTextLayout::layout(double width)
{
    // Unwrapped text still needs a real width for right alignment.
    m_width = m_options.wrap ? std::max(width, 1.0) : std::max(width, std::ceil(naturalWidth()));
    m_layout = buildLayout(m_text, m_options, m_options.wrap);
    m_layout->beginLayout();
    double y = 0;
    m_lines = 0;
    m_truncated = false;
    while (true) {
        QTextLine line = m_layout->createLine();
        if (!line.isValid())
            break;
        // The first line past the cap is created only to detect that text remains. draw and linkAt
        // stop at m_lines, so that line is never drawn or hit.
        if (m_options.maxLines > 0 && m_lines == m_options.maxLines) {
            m_truncated = true;
            line.setLineWidth(m_width);
            line.setPosition(QPointF(0, 1e9)); // never drawn
            break;
        }
        line.setLineWidth(m_width);
        line.setPosition(QPointF(0, y));
        y += line.height() + m_options.lineSpacing;
        ++m_lines;
    }
    m_layout->endLayout();
    m_height = m_lines > 0 ? y - m_options.lineSpacing : 0;
    m_trailing = {};
    // The trailing point is the x before the last character on its line, at the baseline. With the
    // label's appended room, that is where the em space starts. It stays (0,0) for empty text or
    // when the last character was cut off by the cap.
    if (m_lines > 0) {
        const int last = int(m_text.text.size()) - 1;
        for (int i = 0; i < m_lines; ++i) {
            const QTextLine line = m_layout->lineAt(i);
            if (last >= line.textStart() && last < line.textStart() + line.textLength()) {
                m_trailing = QPointF(line.cursorToX(last), line.y() + line.ascent());
                break;
            }
        }
    }
}

// Splits only at newlines and takes the widest line. The result does not depend on layout() and is
// computed once per object.
double StyledTextLayout::naturalWidth() const
{
    if (!m_natural) {
        auto layout = buildLayout(m_text, m_options, false);
        layout->beginLayout();
        double widest = 0;
        while (true) {
            QTextLine line = layout->createLine();
            if (!line.isValid())
                break;
            line.setLineWidth(unlimitedWidth);
            widest = std::max(widest, line.naturalTextWidth());
        }
        layout->endLayout();
        m_natural = widest;
    }
    return *m_natural;
}

// Draws nothing before layout().
void StyledTextLayout::draw(QPainter &painter, const QPointF &topLeft) const
{
    if (!m_layout)
        return;
    painter.save();
    painter.setPen(m_options.color);
    const QString ellipsis = QString(QChar(0x2026));
    const QFontMetricsF metrics(m_options.font);
    for (int i = 0; i < m_lines; ++i) {
        const QTextLine line = m_layout->lineAt(i);
        // Example: at width 200 with a 12 px ellipsis, a 250 px line is clipped at 188 and a 100
        // px line at 100, with the ellipsis drawn right after in the base font and colour.
        if (m_truncated && i == m_lines - 1) {
            // The last line that fits shows that more text follows.
            const double room = metrics.horizontalAdvance(ellipsis);
            const double right = std::min(line.x() + line.naturalTextWidth(), m_width - room);
            painter.save();
            painter.setClipRect(QRectF(topLeft.x(), topLeft.y() + line.y(), right, line.height()), Qt::IntersectClip);
            line.draw(&painter, topLeft);
            painter.restore();
            painter.setFont(m_options.font);
            painter.drawText(QPointF(topLeft.x() + right, topLeft.y() + line.y() + line.ascent()), ellipsis);
        } else {
            line.draw(&painter, topLeft);
        }
    }
    painter.restore();
}

// Finds the line by y. A point left or right of that line's text returns empty. Otherwise the
// character under x is matched against link runs, and the first covering run wins.
QString StyledTextLayout::linkAt(const QPointF &point) const
{
    if (!m_layout)
        return {};
    for (int i = 0; i < m_lines; ++i) {
        const QTextLine line = m_layout->lineAt(i);
        if (point.y() < line.y() || point.y() >= line.y() + line.height())
            continue;
        if (point.x() < line.x() || point.x() > line.x() + line.naturalTextWidth())
            return {};
        const int index = line.xToCursor(point.x(), QTextLine::CursorOnCharacter);
        for (const StyleRun &run : m_text.runs) {
            if (!run.link.isEmpty() && index >= run.start && index < run.start + run.length)
                return run.link;
        }
        return {};
    }
    return {};
}

// StyledLabel

StyledLabel::StyledLabel(QWidget *parent)
    : QWidget(parent)
{
    m_options.font = CardFont::make(14);
    m_options.color = CardInk::primary(true);
    QSizePolicy policy(QSizePolicy::Preferred, QSizePolicy::Preferred);
    policy.setHeightForWidth(true);
    setSizePolicy(policy);
    setMouseTracking(true);
}

// Clears all four cached layouts and the size hint, makes the height-for-width policy follow wrap,
// and asks the parent layout to query sizes again.
void StyledLabel::changed()
{
    for (auto &room : m_cached)
        for (Cached &cached : room)
            cached = {};
    m_sizeHint.reset();
    QSizePolicy policy = sizePolicy();
    policy.setHeightForWidth(m_options.wrap);
    setSizePolicy(policy);
    updateGeometry();
    update();
}

void StyledLabel::setStyledText(const StyledText &text)
{
    if (text == m_text)
        return;
    m_text = text;
    changed();
}

void StyledLabel::setOptions(const StyledTextLayout::Options &options)
{
    if (options == m_options)
        return;
    m_options = options;
    changed();
}

void StyledLabel::setTrailingSymbol(const QString &name, double size, const QColor &color)
{
    // Identical values return early, so repeated calls cost no relayout.
    if (name == m_symbol && size == m_symbolSize && color == m_symbolColor)
        return;
    m_symbol = name;
    m_symbolSize = size;
    m_symbolColor = color;
    changed();
}

StyledTextLayout::Options StyledLabel::effectiveOptions() const
{
    return m_options;
}

namespace {

// Two spaces and an em space keep the room the trailing symbol is drawn in.
StyledText withTrailingRoom(const StyledText &text, bool room)
{
    if (!room)
        return text;
    StyledText out = text;
    // Appended after every run, so this room takes the default format.
    out.text += QStringLiteral("  \u2003");
    return out;
}

} // namespace

// A hit returns the cached layout. A miss moves the newest to the second slot, discarding the
// older, and builds a new one at the front. For example, with 300 and 120 cached, asking for 200
// leaves 200 and 300. The returned reference lasts until a later miss in the same row or the next
// changed().
const StyledTextLayout &StyledLabel::laidOut(int width, bool withRoom) const
{
    auto &recent = m_cached[withRoom ? 1 : 0];
    for (const Cached &cached : recent)
        if (cached.layout && cached.width == width)
            return *cached.layout;
    recent[1] = std::move(recent[0]);
    recent[0].layout = std::make_unique<StyledTextLayout>(withTrailingRoom(m_text, withRoom), effectiveOptions());
    recent[0].layout->layout(width);
    recent[0].width = width;
    return *recent[0].layout;
}

int StyledLabel::lineCount(int width) const
{
    // Measured with the symbol's room when a symbol is set, so the line count matches what is
    // painted.
    return laidOut(width, !m_symbol.isEmpty()).lineCount();
}

int StyledLabel::heightForWidth(int width) const
{
    return int(std::ceil(laidOut(width, !m_symbol.isEmpty()).height()));
}

// Width is the rounded-up natural width plus one pixel, and height is the text's height at that
// width. The result is cached until changed().
QSize StyledLabel::sizeHint() const
{
    if (!m_sizeHint) {
        StyledTextLayout layout(withTrailingRoom(m_text, !m_symbol.isEmpty()), effectiveOptions());
        const int width = int(std::ceil(layout.naturalWidth())) + 1;
        m_sizeHint = QSize(width, int(std::ceil(laidOut(width, !m_symbol.isEmpty()).height())));
    }
    return *m_sizeHint;
}

QSize StyledLabel::minimumSizeHint() const
{
    if (!m_options.wrap)
        return sizeHint();
    // The height comes from heightForWidth; a tall minimum here would only push layouts apart.
    const QSize ideal = sizeHint();
    // A wrapping label may narrow to 24 px, or to its ideal width if that is smaller, keeping the
    // ideal height.
    return { std::min(ideal.width(), 24), ideal.height() };
}

void StyledLabel::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::TextAntialiasing);
    const StyledTextLayout &layout = laidOut(width(), !m_symbol.isEmpty());
    layout.draw(painter, QPointF(0, 0));
    if (!m_symbol.isEmpty()) {
        const QFontMetricsF metrics(m_options.font);
        const QPointF at = layout.trailingPoint();
        const double em = metrics.horizontalAdvance(QChar(0x2003));
        // The symbol box is one em wide and one ascent tall, with its bottom on the baseline at
        // the trailing point.
        const QRectF box(at.x(), at.y() - metrics.ascent(), em, metrics.ascent());
        CardSymbols::paint(painter, m_symbol, box, m_symbolSize, m_symbolColor, 600);
    }
}

// Shows a pointing hand over link text and the arrow elsewhere; leaveEvent drops the override.
void StyledLabel::mouseMoveEvent(QMouseEvent *event)
{
    const StyledTextLayout &layout = laidOut(width(), false);
    const bool overLink = !layout.linkAt(event->position()).isEmpty();
    setCursor(overLink ? Qt::PointingHandCursor : Qt::ArrowCursor);
    QWidget::mouseMoveEvent(event);
}

// Only a left press on a link is remembered. That press is not passed to QWidget, while every
// other press is.
void StyledLabel::mousePressEvent(QMouseEvent *event)
{
    const StyledTextLayout &layout = laidOut(width(), false);
    m_pressedLink = event->button() == Qt::LeftButton ? layout.linkAt(event->position()) : QString();
    if (m_pressedLink.isEmpty())
        QWidget::mousePressEvent(event);
}

// The handler runs only if the release lands on the same link target as the press and a handler is
// set. The remembered link is always cleared, and the release is always forwarded.
void StyledLabel::mouseReleaseEvent(QMouseEvent *event)
{
    const StyledTextLayout &layout = laidOut(width(), false);
    const QString link = layout.linkAt(event->position());
    if (!m_pressedLink.isEmpty() && link == m_pressedLink && m_onLink)
        m_onLink(link);
    m_pressedLink.clear();
    QWidget::mouseReleaseEvent(event);
}

void StyledLabel::leaveEvent(QEvent *event)
{
    unsetCursor();
    QWidget::leaveEvent(event);
}
