/*
 * Turns a note's markdown into Qt widgets and draws their styled text. StyledTextLayout wraps a
 * QTextLayout built from a StyledText's runs, adding a line limit with an ellipsis, the point
 * where the last character sits, and link hit-testing. StyledLabel, MarkdownCode and MarkdownTable
 * build such a layout afresh for every size query, paint and mouse event instead of keeping one.
 * MarkdownCode and MarkdownTable scroll sideways through SidewaysScrolled's offset. MarkdownBody
 * parses its text with MarkdownBlocks::parse and rebuilds its whole column of child widgets
 * whenever a setter changes a value.
 */
#include "notebook/BodyMarkdown.h"

#include "core/Theme.h"
#include "notebook/CardPresentation.h"
#include "notebook/CardSymbols.h"

#include <QFontDatabase>
#include <QFontMetricsF>
#include <QGridLayout>
#include <QGuiApplication>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QTextLayout>
#include <QVBoxLayout>
#include <QWheelEvent>

#include <algorithm>
#include <cmath>

using namespace Qt::StringLiterals;

namespace CardFont {

// Starts from the application font. "monospaced" swaps in the whole system fixed font, "serif"
// changes only the family, and any other design keeps the default. The pixel size is rounded and
// kept at least 1 (0.4 → 1); the weight is clamped to 100–900 (950 → 900).
QFont make(double size, int weight, const QString &design)
{
    QFont font = QGuiApplication::font();
    if (design == "monospaced"_L1) {
        font = QFontDatabase::systemFont(QFontDatabase::FixedFont);
    } else if (design == "serif"_L1) {
        font.setFamilies({ u"serif"_s });
        font.setStyleHint(QFont::Serif);
    }
    // No rounded system face here: "rounded" keeps the default design.
    font.setPixelSize(std::max(1, int(std::lround(size))));
    font.setWeight(QFont::Weight(std::clamp(weight, 100, 900)));
    return font;
}

QFont monospaced(double size, int weight)
{
    return make(size, weight, u"monospaced"_s);
}

} // namespace CardFont

namespace {

// The line width given to each line while measuring, so that no line breaks and naturalTextWidth
// reports the line's full length.
constexpr double unlimitedWidth = 1e6;

QColor primaryLabel(bool dark)
{
    return dark ? Theme::text : CardInk::primary(false);
}

QColor secondaryLabel(bool dark)
{
    return dark ? Theme::muted : CardInk::secondary(false);
}

QColor edgeColor(bool dark)
{
    return dark ? Theme::glassEdge : QColor(0, 0, 0, 26);
}

// Draws a 1-pixel line along the inside of a rounded rectangle.
void outlineInside(QPainter &p, const QRectF &box, double radius, const QColor &color)
{
    p.save();
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(QPen(color, 1));
    p.setBrush(Qt::NoBrush);
    // Inset by half a pixel so the 1-pixel pen, centred on the path, lies wholly inside the box
    // instead of half of it falling outside.
    p.drawRoundedRect(box.adjusted(0.5, 0.5, -0.5, -0.5), radius, radius);
    p.restore();
}

} // namespace

// StyledTextLayout

StyledTextLayout::StyledTextLayout(const StyledText &text, const Options &options)
    : m_text(text)
    , m_options(options)
{ }

StyledTextLayout::~StyledTextLayout() = default;

namespace {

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
    // The whole-text strike-out comes first; each run also gets strike-out when struckOut is set,
    // so styled spans keep the line too.
    if (options.struckOut && !text.isEmpty()) {
        QTextCharFormat format;
        format.setFontStrikeOut(true);
        formats.append({ 0, int(text.size()), format });
    }
    for (const StyleRun &run : styled.runs) {
        QTextCharFormat format;
        if (run.styles & InlineStyle::Strong)
            format.setFontWeight(QFont::Bold);
        if (run.styles & InlineStyle::Emphasis)
            format.setFontItalic(true);
        if (run.styles & InlineStyle::Strikethrough || options.struckOut)
            format.setFontStrikeOut(true);
        if (run.styles & InlineStyle::Code) {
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

// A wrapped width below 1 is raised to 1. The first line past maxLines is still created, because
// only createLine tells whether more text follows; it is then parked out of sight, m_truncated is
// set and the loop stops. With maxLines 3 and text needing 5 lines, m_lines is 3 and m_truncated
// is true. A maxLines of 0 means no limit.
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
    // Each line adds its height plus lineSpacing, so the last spacing is taken back: two 17-pixel
    // lines with spacing 2 give 36; no lines give 0.
    m_height = m_lines > 0 ? y - m_options.lineSpacing : 0;
    // The trailing point is the x where the last character starts, at its line's baseline. It
    // stays (0, 0) for empty text, and when truncation leaves the last character off the laid-out
    // lines.
    m_trailing = {};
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

// Measured once and kept in m_natural: the text is laid out unwrapped, each line at
// unlimitedWidth, and the widest line wins, so text with several lines reports its longest.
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
        // The truncated last line is clipped short to leave room for an ellipsis drawn right after
        // it. With width 100, an ellipsis 12 wide and text 150 wide, the text is cut at 88 and the
        // ellipsis fills 88 to 100; text only 40 wide is kept whole and the ellipsis follows at
        // 40.
        if (m_truncated && i == m_lines - 1) {
            // The last line that fits shows that more text follows.
            const double room = metrics.horizontalAdvance(ellipsis);
            const double right = std::min(line.x() + line.naturalTextWidth(), m_width - room);
            painter.save();
            painter.setClipRect(QRectF(topLeft.x(), topLeft.y() + line.y(), right, line.height()), Qt::IntersectClip);
            line.draw(&painter, topLeft);
            painter.restore();
            // drawText uses the painter's font, so the ellipsis is set in the plain options font
            // and colour, without any run's styling.
            painter.setFont(m_options.font);
            painter.drawText(QPointF(topLeft.x() + right, topLeft.y() + line.y() + line.ascent()), ellipsis);
        } else {
            line.draw(&painter, topLeft);
        }
    }
    painter.restore();
}

// Finds the laid-out line whose band holds the point; a point beyond that line's text gives no
// link. xToCursor with CursorOnCharacter names the character under the point, and the first linked
// run covering it answers. Lines hidden by truncation are never searched.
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

void StyledLabel::changed()
{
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
    // The em space becomes the last character, so the layout's trailing point lands at its start
    // and paintEvent draws the symbol across its width.
    out.text += QStringLiteral("  \u2003");
    return out;
}

} // namespace

int StyledLabel::lineCount(int width) const
{
    // Measured with the symbol's room appended, so the line count, height and size hint leave
    // space for it.
    StyledTextLayout layout(withTrailingRoom(m_text, !m_symbol.isEmpty()), effectiveOptions());
    layout.layout(width);
    return layout.lineCount();
}

int StyledLabel::heightForWidth(int width) const
{
    StyledTextLayout layout(withTrailingRoom(m_text, !m_symbol.isEmpty()), effectiveOptions());
    layout.layout(width);
    return int(std::ceil(layout.height()));
}

QSize StyledLabel::sizeHint() const
{
    StyledTextLayout layout(withTrailingRoom(m_text, !m_symbol.isEmpty()), effectiveOptions());
    const int width = int(std::ceil(layout.naturalWidth())) + 1;
    layout.layout(width);
    return { width, int(std::ceil(layout.height())) };
}

QSize StyledLabel::minimumSizeHint() const
{
    if (!m_options.wrap)
        return sizeHint();
    // The height comes from heightForWidth; a tall minimum here would only push layouts apart.
    const QSize ideal = sizeHint();
    return { std::min(ideal.width(), 24), ideal.height() };
}

void StyledLabel::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::TextAntialiasing);
    StyledTextLayout layout(withTrailingRoom(m_text, !m_symbol.isEmpty()), effectiveOptions());
    layout.layout(width());
    layout.draw(painter, QPointF(0, 0));
    if (!m_symbol.isEmpty()) {
        const QFontMetricsF metrics(m_options.font);
        const QPointF at = layout.trailingPoint();
        const double em = metrics.horizontalAdvance(QChar(0x2003));
        // The symbol's box is one em wide and one ascent tall, with its bottom on the trailing
        // point's baseline.
        const QRectF box(at.x(), at.y() - metrics.ascent(), em, metrics.ascent());
        CardSymbols::paint(painter, m_symbol, box, m_symbolSize, m_symbolColor, 600);
    }
}

void StyledLabel::mouseMoveEvent(QMouseEvent *event)
{
    // Hit-testing leaves out the trailing room; the room sits after the text, so the text's
    // character positions match the painted layout.
    StyledTextLayout layout(m_text, effectiveOptions());
    layout.layout(width());
    const bool overLink = !layout.linkAt(event->position()).isEmpty();
    setCursor(overLink ? Qt::PointingHandCursor : Qt::ArrowCursor);
    QWidget::mouseMoveEvent(event);
}

void StyledLabel::mousePressEvent(QMouseEvent *event)
{
    StyledTextLayout layout(m_text, effectiveOptions());
    layout.layout(width());
    // Only a left press records a link. A press on a link stays here; any other press goes to
    // QWidget, which ignores it so the parent can take it.
    m_pressedLink = event->button() == Qt::LeftButton ? layout.linkAt(event->position()) : QString();
    if (m_pressedLink.isEmpty())
        QWidget::mousePressEvent(event);
}

void StyledLabel::mouseReleaseEvent(QMouseEvent *event)
{
    StyledTextLayout layout(m_text, effectiveOptions());
    layout.layout(width());
    const QString link = layout.linkAt(event->position());
    // The handler runs only when the release lands on the link that was pressed; the recorded link
    // is cleared on every release, so releasing elsewhere cancels the click.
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

// MarkdownCode

namespace {
constexpr double codePadding = 10;

StyledTextLayout::Options codeOptions(double size, bool dark)
{
    StyledTextLayout::Options options;
    // One pixel smaller than the body size. MarkdownCode stores this font and calls codeOptions
    // with pixelSize() + 1, which gives the same size back: body 14 → widget font 13 →
    // codeOptions(14) → font 13.
    options.font = CardFont::monospaced(size - 1);
    options.color = CardInk::withOpacity(primaryLabel(dark), 0.9);
    options.wrap = false;
    return options;
}
} // namespace

// SidewaysScrolled

void SidewaysScrolled::scrollTo(double offset)
{
    const double clamped = std::clamp(offset, 0.0, maxScroll());
    if (clamped != m_offset) {
        m_offset = clamped;
        update();
    }
}

void SidewaysScrolled::wheelEvent(QWheelEvent *event)
{
    const QPoint delta = event->angleDelta();
    // A horizontal wheel movement scrolls; a vertical one does so only with Shift held. Half the
    // delta is used, so one 120-unit notch moves 60 pixels, and a positive delta moves toward the
    // start.
    const int step = delta.x() != 0 ? delta.x() : ((event->modifiers() & Qt::ShiftModifier) ? delta.y() : 0);
    // With nothing to scroll the event is ignored, so the parent gets it, for instance to scroll
    // vertically.
    if (step == 0 || maxScroll() <= 0) {
        event->ignore();
        return;
    }
    scrollTo(m_offset - step / 2.0);
    event->accept();
}

// MarkdownCode

MarkdownCode::MarkdownCode(const QStringList &lines, double size, bool dark, QWidget *parent)
    : SidewaysScrolled(parent)
    , m_text(lines.join(u'\n'))
    , m_dark(dark)
{
    setFont(CardFont::monospaced(size - 1));
    setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
}

double MarkdownCode::maxScroll() const
{
    StyledTextLayout layout(StyledText::plain(m_text), codeOptions(font().pixelSize() + 1, m_dark));
    // Text 300 wide with 10 pixels of padding on each side, in a 250-pixel widget, can scroll 70.
    return std::max(0.0, layout.naturalWidth() + 2 * codePadding - width());
}

QSize MarkdownCode::sizeHint() const
{
    StyledTextLayout layout(StyledText::plain(m_text), codeOptions(font().pixelSize() + 1, m_dark));
    layout.layout(0);
    return { int(std::ceil(layout.naturalWidth() + 2 * codePadding)),
        int(std::ceil(layout.height() + 2 * codePadding)) };
}

QSize MarkdownCode::minimumSizeHint() const
{
    return { 40, sizeHint().height() };
}

void MarkdownCode::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const QRectF box = rect();
    QPainterPath shape;
    shape.addRoundedRect(box, 8, 8);
    p.fillPath(shape, m_dark ? CardInk::withOpacity(Theme::bg1, 0.7) : QColor::fromRgbF(0, 0, 0, 0.05f));
    p.save();
    p.setClipPath(shape);
    StyledTextLayout layout(StyledText::plain(m_text), codeOptions(font().pixelSize() + 1, m_dark));
    layout.layout(0);
    // The text moves left by the scroll offset inside the rounded clip; the outline is drawn
    // afterwards, neither clipped nor moved.
    layout.draw(p, QPointF(codePadding - scrollOffset(), codePadding));
    p.restore();
    outlineInside(p, box, 8, edgeColor(m_dark));
}

// MarkdownTable

namespace {
constexpr double cellPadX = 10;
constexpr double cellPadY = 5;
constexpr double minColumn = 64;
} // namespace

MarkdownTable::MarkdownTable(
    const QStringList &header, const QList<QStringList> &rows, double size, bool dark, QWidget *parent)
    : SidewaysScrolled(parent)
    , m_header(header)
    , m_rows(rows)
    , m_size(size)
    , m_dark(dark)
    , m_columns(columns(header, rows))
{
    for (int c = 0; c < m_columns; ++c)
        m_numeric.append(numeric(rows, c));
    QSizePolicy policy(QSizePolicy::Preferred, QSizePolicy::Preferred);
    policy.setHeightForWidth(true);
    setSizePolicy(policy);
}

// Rows shorter than this are padded with empty cells through cell().
int MarkdownTable::columns(const QStringList &header, const QList<QStringList> &rows)
{
    qsizetype count = header.size();
    for (const QStringList &row : rows)
        count = std::max(count, row.size());
    return int(count);
}

// A column is numeric when it has at least one non-empty body cell and every non-empty one looks
// numeric; the header is not checked. "12", "", "3.5" gives true; "12", "n/a" gives false; all
// empty gives false.
bool MarkdownTable::numeric(const QList<QStringList> &rows, int column)
{
    bool any = false;
    for (const QStringList &row : rows) {
        if (column < 0 || column >= row.size() || row[column].isEmpty())
            continue;
        if (!MarkdownBlocks::looksNumeric(row[column]))
            return false;
        any = true;
    }
    return any;
}

QString MarkdownTable::cell(const QStringList &cells, int column)
{
    return column >= 0 && column < cells.size() ? cells[column] : QString();
}

StyledTextLayout::Options MarkdownTable::cellOptions(int column, bool header) const
{
    StyledTextLayout::Options options;
    // Numeric columns are right-aligned and their body cells monospaced; every cell is cut to
    // maxCellLines with an ellipsis.
    const bool right = column < m_numeric.size() && m_numeric[column];
    options.alignment = right ? Qt::AlignRight : Qt::AlignLeft;
    options.maxLines = maxCellLines;
    options.linkColor = CardInk::teal(m_dark);
    if (header) {
        options.font = CardFont::make(m_size - 1, 600);
        options.color = secondaryLabel(m_dark);
    } else {
        options.font = right ? CardFont::monospaced(m_size - 1) : CardFont::make(m_size);
        options.color = primaryLabel(m_dark);
    }
    return options;
}

MarkdownTable::Geometry MarkdownTable::geometry(double available) const
{
    Geometry g;
    // Each ideal width is the widest cell's natural width, rounded up, plus padding on both sides,
    // and never less than that padding.
    QList<double> ideal(m_columns, 2 * cellPadX);
    auto measure = [&](const QStringList &cells, bool header) {
        for (int c = 0; c < m_columns; ++c) {
            StyledTextLayout layout(MarkdownBlocks::inlineStyled(cell(cells, c)), cellOptions(c, header));
            ideal[c] = std::max(ideal[c], std::ceil(layout.naturalWidth()) + 2 * cellPadX);
        }
    };
    measure(m_header, true);
    for (const QStringList &row : m_rows)
        measure(row, false);

    // Narrow the widest columns first so that a table fits when it can; what still does not fit scrolls.
    g.columnWidths = ideal;
    double total = 0;
    for (double w : ideal)
        total += w;
    // Columns go from the narrowest ideal up, ties in their order, each taking an even share of
    // the width still left. One within its share keeps its ideal; a wider one gets the share
    // rounded down, but at least minColumn. For 300 available and ideals 50, 120 and 400, the
    // shares are 100, 125 and 130, so the widths are 50, 120 and 130. An available width of 0 or
    // less keeps every ideal.
    if (total > available && available > 0 && m_columns > 0) {
        QList<int> order(m_columns);
        for (int c = 0; c < m_columns; ++c)
            order[c] = c;
        std::stable_sort(order.begin(), order.end(), [&](int a, int b) { return ideal[a] < ideal[b]; });
        double remaining = available;
        int left = m_columns;
        for (int c : order) {
            const double share = remaining / left;
            const double w = ideal[c] <= share ? ideal[c] : std::max(std::floor(share), minColumn);
            g.columnWidths[c] = w;
            remaining -= w;
            --left;
        }
    }
    for (double w : g.columnWidths)
        g.width += w;

    // A row is as tall as its tallest cell, each laid out at its column width less padding, plus
    // vertical padding; lines receives the most lines any cell takes.
    auto rowHeight = [&](const QStringList &cells, bool header, int &lines) {
        double height = 0;
        lines = 0;
        for (int c = 0; c < m_columns; ++c) {
            StyledTextLayout layout(MarkdownBlocks::inlineStyled(cell(cells, c)), cellOptions(c, header));
            layout.layout(g.columnWidths[c] - 2 * cellPadX);
            height = std::max(height, std::ceil(layout.height()));
            lines = std::max(lines, layout.lineCount());
        }
        return height + 2 * cellPadY;
    };
    int lines = 0;
    g.rowHeights.append(rowHeight(m_header, true, lines));
    g.rowLines.append(lines);
    for (const QStringList &row : m_rows) {
        g.rowHeights.append(rowHeight(row, false, lines));
        g.rowLines.append(lines);
    }
    for (double h : g.rowHeights)
        g.height += h;
    g.height += m_rows.size(); // a 1-pixel divider above each body row
    return g;
}

double MarkdownTable::maxScroll() const
{
    // For a 100-pixel width and three wide columns, each gets minColumn, 192 in all, so 92 can
    // scroll.
    return std::max(0.0, geometry(width()).width - width());
}

int MarkdownTable::heightForWidth(int width) const
{
    return int(std::ceil(geometry(width).height));
}

QSize MarkdownTable::sizeHint() const
{
    const Geometry g = geometry(1e6);
    return { int(std::ceil(g.width)), int(std::ceil(g.height)) };
}

QSize MarkdownTable::minimumSizeHint() const
{
    return { 40, sizeHint().height() };
}

void MarkdownTable::paintEvent(QPaintEvent *)
{
    const Geometry g = geometry(width());
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    // The rounded box is as wide as the table or the widget, whichever is smaller, so the outline
    // follows the visible edge while the content scrolls beneath it.
    const QRectF box(0, 0, std::min(g.width, double(width())), g.height);
    QPainterPath shape;
    shape.addRoundedRect(box, 8, 8);
    p.save();
    p.setClipPath(shape);
    // The clip was set before this translation, so it stays put while the cells, fills and
    // dividers move by the scroll offset.
    p.translate(-scrollOffset(), 0);

    auto drawRow = [&](const QStringList &cells, bool header, double y, double height) {
        double x = 0;
        for (int c = 0; c < m_columns; ++c) {
            StyledTextLayout layout(MarkdownBlocks::inlineStyled(cell(cells, c)), cellOptions(c, header));
            layout.layout(g.columnWidths[c] - 2 * cellPadX);
            layout.draw(p, QPointF(x + cellPadX, y + cellPadY));
            x += g.columnWidths[c];
        }
        Q_UNUSED(height);
    };
    double y = 0;
    p.fillRect(QRectF(0, 0, g.width, g.rowHeights[0]),
        m_dark ? QColor::fromRgbF(1, 1, 1, 0.06f) : QColor::fromRgbF(0, 0, 0, 0.06f));
    drawRow(m_header, true, y, g.rowHeights[0]);
    y += g.rowHeights[0];
    for (int n = 0; n < m_rows.size(); ++n) {
        p.fillRect(QRectF(0, y, g.width, 1), m_dark ? Theme::glassEdge : QColor::fromRgbF(0, 0, 0, 0.1f));
        y += 1;
        const double height = g.rowHeights[n + 1];
        if (n % 2 == 1) {
            p.fillRect(QRectF(0, y, g.width, height),
                m_dark ? QColor::fromRgbF(1, 1, 1, 0.025f) : QColor::fromRgbF(0, 0, 0, 0.025f));
        }
        drawRow(m_rows[n], false, y, height);
        y += height;
    }
    p.restore();
    outlineInside(p, box, 8, edgeColor(m_dark));
}

// MarkdownBody

MarkdownBody::MarkdownBody(const QString &text, double size, const QColor &color, QWidget *parent)
    : QWidget(parent)
    , m_text(text)
    , m_size(size)
    , m_color(color)
    , m_linkColor(CardInk::teal(true))
{
    rebuild();
}

void MarkdownBody::setDark(bool dark)
{
    if (dark != m_dark) {
        m_dark = dark;
        rebuild();
    }
}

void MarkdownBody::setLinkColor(const QColor &color)
{
    if (color != m_linkColor) {
        m_linkColor = color;
        rebuild();
    }
}

void MarkdownBody::setFontDesign(const QString &design)
{
    if (design != m_design) {
        m_design = design;
        rebuild();
    }
}

void MarkdownBody::setLinkHandler(std::function<void(const QString &)> handler)
{
    m_onLink = std::move(handler);
    rebuild();
}

QStringList MarkdownBody::listMarkers(const MarkdownBlocks::Block &list)
{
    QStringList markers;
    for (int i = 0; i < list.items.size(); ++i)
        markers.append(list.ordered ? QString::number(i + 1) + u'.' : u"•"_s);
    return markers;
}

int MarkdownBody::heightForWidth(int width) const
{
    QLayout *column = layout();
    return column->hasHeightForWidth() ? column->totalHeightForWidth(width) : column->totalSizeHint().height();
}

void MarkdownBody::rebuild()
{
    // Deletes each direct child widget, which takes the nested list labels along, and then the old
    // layout; a widget holds only one layout, so the new QVBoxLayout would not be installed while
    // the old one remained.
    qDeleteAll(findChildren<QWidget *>(Qt::FindDirectChildrenOnly));
    delete layout();
    auto *column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(8);

    // Reads m_onLink through this when a link is clicked, so labels use whatever handler is set at
    // that time.
    auto onLink = [this](const QString &target) {
        if (m_onLink)
            m_onLink(target);
    };
    auto label = [&](const StyledText &text, const QFont &font, const QColor &color) {
        auto *view = new StyledLabel(this);
        StyledTextLayout::Options options;
        options.font = font;
        options.color = color;
        options.linkColor = m_linkColor;
        view->setOptions(options);
        view->setStyledText(text);
        view->setLinkHandler(onLink);
        return view;
    };

    using Kind = MarkdownBlocks::Block::Kind;
    for (const MarkdownBlocks::Block &block : MarkdownBlocks::parse(m_text)) {
        switch (block.kind) {
        case Kind::Paragraph:
            column->addWidget(
                label(MarkdownBlocks::inlineStyled(block.text), CardFont::make(m_size, 400, m_design), m_color));
            break;
        case Kind::Heading:
            column->addWidget(label(MarkdownBlocks::inlineStyled(block.text), CardFont::make(m_size + 1, 600, m_design),
                primaryLabel(m_dark)));
            break;
        case Kind::Code:
            column->addWidget(new MarkdownCode(block.lines, m_size, m_dark, this));
            break;
        case Kind::Table:
            column->addWidget(new MarkdownTable(block.header, block.rows, m_size, m_dark, this));
            break;
        case Kind::List: {
            // A two-column grid: markers are right-aligned in a fixed width (18 for numbers, 10
            // for bold bullets), and items sit in the stretching second column. Each row is
            // aligned to its top, so a wrapping item keeps its marker beside its first line.
            auto *list = new QWidget(this);
            auto *grid = new QGridLayout(list);
            grid->setContentsMargins(0, 0, 0, 0);
            grid->setHorizontalSpacing(6);
            grid->setVerticalSpacing(3);
            grid->setColumnStretch(1, 1);
            const QStringList markers = listMarkers(block);
            for (int i = 0; i < block.items.size(); ++i) {
                auto *marker = new StyledLabel(list);
                StyledTextLayout::Options options;
                options.font = CardFont::make(m_size, block.ordered ? 400 : 700, m_design);
                options.color = secondaryLabel(m_dark);
                options.wrap = false;
                options.alignment = Qt::AlignRight;
                marker->setOptions(options);
                marker->setPlainText(markers[i]);
                marker->setFixedWidth(block.ordered ? 18 : 10);
                auto *item = new StyledLabel(list);
                StyledTextLayout::Options itemOptions;
                itemOptions.font = CardFont::make(m_size, 400, m_design);
                itemOptions.color = m_color;
                itemOptions.linkColor = m_linkColor;
                item->setOptions(itemOptions);
                item->setStyledText(MarkdownBlocks::inlineStyled(block.items[i]));
                item->setLinkHandler(onLink);
                grid->addWidget(marker, i, 0, Qt::AlignTop | Qt::AlignRight);
                grid->addWidget(item, i, 1, Qt::AlignTop);
            }
            column->addWidget(list);
            break;
        }
        }
    }
    updateGeometry();
}
