/*
 * Turns a note's Markdown text into a column of child widgets and paints the code blocks and
 * tables among them. MarkdownBody parses the shown part of the text once, then rebuild() deletes
 * its children and creates one widget per block: wrapping labels for paragraphs and headings, a
 * grid of marker and item labels for lists, and MarkdownCode or MarkdownTable for code and tables.
 * Code blocks and tables derive from SidewaysScrolled: they keep their natural width, let the
 * layout squeeze them, and scroll sideways with the wheel. Their sizes and pictures are computed
 * afresh from new text layouts on every size query and paint, and their scroll offsets are carried
 * across a rebuild by position among the direct children.
 */
#include "notebook/MarkdownBody.h"

#include "core/Theme.h"
#include "notebook/CardFont.h"
#include "notebook/CardPresentation.h"

#include <QFontMetricsF>
#include <QGridLayout>
#include <QPainter>
#include <QPainterPath>
#include <QVBoxLayout>
#include <QWheelEvent>

#include <algorithm>
#include <cmath>

namespace {

QColor primaryLabel(bool dark)
{
    // Dark uses the theme's colors; light uses the card ink's light variant.
    return dark ? Theme::text : CardInk::primary(false);
}

QColor secondaryLabel(bool dark)
{
    return dark ? Theme::muted : CardInk::secondary(false);
}

QColor edgeColor(bool dark)
{
    // In light mode the edge is black at alpha 26 of 255, about 10 percent.
    return dark ? Theme::glassEdge : QColor(0, 0, 0, 26);
}

// Draws a 1-pixel line along the inside of a rounded rectangle.
void outlineInside(QPainter &p, const QRectF &box, double radius, const QColor &color)
{
    p.save();
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(QPen(color, 1));
    p.setBrush(Qt::NoBrush);
    // Inset by half a pixel so the 1-pixel pen covers whole pixels inside the box instead of
    // straddling its edge.
    p.drawRoundedRect(box.adjusted(0.5, 0.5, -0.5, -0.5), radius, radius);
    p.restore();
}

// The body's column. Qt asks a widget's layout, not the widget, for its height at a width; a box layout answers
// that only while one of its items wraps, so a body of tables and code blocks alone would get no height at all.
class BodyColumn : public QVBoxLayout
{
public:
    using QVBoxLayout::QVBoxLayout;
    bool hasHeightForWidth() const override
    {
        // The base call is kept for its side effect on the items; its answer is discarded because
        // this layout always reports height-for-width.
        QVBoxLayout::hasHeightForWidth(); // where the box readies its items' sizes
        return true;
    }
    // The column can never be squeezed shorter than its content at that width.
    int minimumHeightForWidth(int width) const override { return heightForWidth(width); }
};

} // namespace

// MarkdownCode

namespace {
constexpr double codePadding = 10;

StyledTextLayout::Options codeOptions(double size, bool dark)
{
    StyledTextLayout::Options options;
    // The code font is one size smaller than the body text, and the lines never wrap, so a long
    // line makes the block scroll instead.
    options.font = CardFont::monospaced(size - 1);
    options.color = CardInk::withOpacity(primaryLabel(dark), 0.9);
    options.wrap = false;
    return options;
}
} // namespace

// SidewaysScrolled

double SidewaysScrolled::scrollOffset() const
{
    // The stored offset is clamped only when read: after a widening leaves 50 pixels to scroll,
    // 120 reads as 50, and narrowing again brings 120 back.
    return m_offset > 0 ? std::min(m_offset, std::max(0.0, maxScroll())) : 0.0;
}

void SidewaysScrolled::scrollTo(double offset)
{
    const double clamped = std::clamp(offset, 0.0, std::max(0.0, maxScroll()));
    // Repaint only when the clamped offset really moves.
    if (clamped != m_offset) {
        m_offset = clamped;
        update();
    }
}

void SidewaysScrolled::wheelEvent(QWheelEvent *event)
{
    const QPoint delta = event->angleDelta();
    // A sideways wheel counts as is; a vertical wheel counts only with Shift, so plain vertical
    // scrolling is ignored and goes on to the parent.
    const int step = delta.x() != 0 ? delta.x() : ((event->modifiers() & Qt::ShiftModifier) ? delta.y() : 0);
    if (step == 0 || maxScroll() <= 0) {
        event->ignore();
        return;
    }
    // Half the angle delta: one standard notch of 120 moves the content 60 pixels.
    scrollTo(scrollOffset() - step / 2.0);
    event->accept();
}

// MarkdownCode

MarkdownCode::MarkdownCode(const QStringList &lines, double size, bool dark, QWidget *parent)
    : SidewaysScrolled(parent)
    , m_text(lines.join(u'\n'))
    , m_dark(dark)
{
    setFont(CardFont::monospaced(size - 1));
    // Fixed vertical policy: the block is always as tall as its size hint.
    setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
}

double MarkdownCode::maxScroll() const
{
    // Adds back the 1 the constructor took off, so codeOptions rebuilds the same font: size 14
    // gives 13 both times.
    StyledTextLayout layout(StyledText::plain(m_text), codeOptions(font().pixelSize() + 1, m_dark));
    // For example, 300 pixels of text, 10 of padding on each side and a 280-pixel widget leave 40
    // to scroll.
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
    // A minimum width of 40 lets the layout shrink the block below its text width; the rest is
    // reached by scrolling, while the height stays whole.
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
    // The text is clipped to the rounded fill so scrolled lines never spill past the corners.
    p.setClipPath(shape);
    StyledTextLayout layout(StyledText::plain(m_text), codeOptions(font().pixelSize() + 1, m_dark));
    layout.layout(0);
    // Scrolling moves the text's origin left by the offset.
    layout.draw(p, QPointF(codePadding - scrollOffset(), codePadding));
    p.restore();
    // Drawn after restore, so the outline is neither clipped nor covered by the text.
    outlineInside(p, box, 8, edgeColor(m_dark));
}

// MarkdownTable

namespace {
constexpr double cellPadX = 10;
constexpr double cellPadY = 5;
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
    // One flag per column; it picks right alignment and a monospaced font for body cells.
    for (int c = 0; c < m_columns; ++c)
        m_numeric.append(numeric(rows, c));
    setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
}

int MarkdownTable::columns(const QStringList &header, const QList<QStringList> &rows)
{
    // The widest of the header and the rows sets the count; shorter rows get empty cells through
    // cell().
    qsizetype count = header.size();
    for (const QStringList &row : rows)
        count = std::max(count, row.size());
    return int(count);
}

bool MarkdownTable::numeric(const QList<QStringList> &rows, int column)
{
    // The header is not looked at; empty and missing cells are skipped.
    bool any = false;
    for (const QStringList &row : rows) {
        if (column < 0 || column >= row.size() || row[column].isEmpty())
            continue;
        if (!MarkdownBlocks::looksNumeric(row[column]))
            return false;
        any = true;
    }
    // True only if every non-empty body cell looks numeric and at least one such cell exists; an
    // all-empty column stays left-aligned.
    return any;
}

QString MarkdownTable::cell(const QStringList &cells, int column)
{
    return column >= 0 && column < cells.size() ? cells[column] : QString();
}

StyledTextLayout::Options MarkdownTable::cellOptions(int column, bool header) const
{
    StyledTextLayout::Options options;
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

MarkdownTable::Geometry MarkdownTable::geometry() const
{
    // Every column as wide as its widest cell: a table wider than the card scrolls sideways, and no header or
    // cell is broken to make it fit.
    Geometry g;
    // Each column starts at its padding alone, so an empty column is still 20 pixels wide.
    g.columnWidths = QList<double>(m_columns, 2 * cellPadX);
    auto measure = [&](const QStringList &cells, bool header) {
        for (int c = 0; c < m_columns; ++c) {
            StyledTextLayout layout(MarkdownBlocks::inlineStyled(cell(cells, c)), cellOptions(c, header));
            // Rounded up so column edges fall on whole pixels.
            g.columnWidths[c] = std::max(g.columnWidths[c], std::ceil(layout.naturalWidth()) + 2 * cellPadX);
        }
    };
    measure(m_header, true);
    for (const QStringList &row : m_rows)
        measure(row, false);
    for (double w : g.columnWidths)
        g.width += w;

    auto rowHeight = [&](const QStringList &cells, bool header, int &lines) {
        double height = 0;
        lines = 0;
        for (int c = 0; c < m_columns; ++c) {
            StyledTextLayout layout(MarkdownBlocks::inlineStyled(cell(cells, c)), cellOptions(c, header));
            layout.layout(g.columnWidths[c] - 2 * cellPadX);
            height = std::max(height, std::ceil(layout.height()));
            // The row remembers the largest line count among its cells.
            lines = std::max(lines, layout.lineCount());
        }
        // A row is its tallest cell plus padding above and below: 17 gives 27.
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
    // For example, a header of 27 and two body rows of 27 give 81 plus 2 dividers, 83.
    g.height += m_rows.size(); // a 1-pixel divider above each body row
    return g;
}

double MarkdownTable::maxScroll() const
{
    // A 400-pixel table in a 300-pixel widget scrolls by 100.
    return std::max(0.0, geometry().width - width());
}

QSize MarkdownTable::sizeHint() const
{
    const Geometry g = geometry();
    return { int(std::ceil(g.width)), int(std::ceil(g.height)) };
}

QSize MarkdownTable::minimumSizeHint() const
{
    return { 40, sizeHint().height() };
}

void MarkdownTable::paintEvent(QPaintEvent *)
{
    const Geometry g = geometry();
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    // A table narrower than the widget is outlined at its own width; a wider one is cut at the
    // widget's edge.
    const QRectF box(0, 0, std::min(g.width, double(width())), g.height);
    QPainterPath shape;
    shape.addRoundedRect(box, 8, 8);
    p.save();
    p.setClipPath(shape);
    // The clip is set before the translation, so it stays fixed in widget coordinates while the
    // cells slide.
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
    // The header's background spans the full table width, since it is drawn in the translated
    // coordinates.
    drawRow(m_header, true, y, g.rowHeights[0]);
    y += g.rowHeights[0];
    for (int n = 0; n < m_rows.size(); ++n) {
        // The 1-pixel divider before each body row matches the one pixel per row geometry() added.
        p.fillRect(QRectF(0, y, g.width, 1), m_dark ? Theme::glassEdge : QColor::fromRgbF(0, 0, 0, 0.1f));
        y += 1;
        // Index 0 of the heights is the header, so body row n is at n + 1.
        const double height = g.rowHeights[n + 1];
        // The second, fourth and later even-numbered body rows are shaded.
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
    , m_blocks(MarkdownBlocks::parse(shownPart(text)))
{
    // The blocks are parsed once here; later rebuilds only restyle the same blocks.
    rebuild();
}

void MarkdownBody::setDark(bool dark)
{
    // Each setter rebuilds only on a real change, since a rebuild deletes and recreates every
    // child.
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
    // The labels call through m_onLink: nothing to rebuild.
    m_onLink = std::move(handler);
}

QStringList MarkdownBody::listMarkers(const MarkdownBlocks::Block &list)
{
    QStringList markers;
    for (int i = 0; i < list.items.size(); ++i)
        markers.append(list.ordered ? QString::number(i + 1) + u'.' : QStringLiteral("•"));
    return markers;
}

QString MarkdownBody::shownPart(const QString &text)
{
    if (text.size() <= maxShown)
        return text;
    qsizetype cut = maxShown;
    // After the last whole word, unless the text has no break anywhere near the end.
    for (qsizetype i = maxShown; i > maxShown - 200; --i) {
        if (text.at(i).isSpace()) {
            cut = i;
            break;
        }
    }
    // left(cut) keeps characters before cut; if the one at cut is a low surrogate, its high half
    // would end the result alone, so both are dropped.
    if (text.at(cut).isLowSurrogate())
        --cut;
    // Trailing space is trimmed before the ellipsis is appended.
    return QStringView(text).left(cut).trimmed().toString() + QChar(0x2026);
}

int MarkdownBody::heightForWidth(int width) const
{
    // The layout always exists because the constructor's rebuild installs it.
    return layout()->totalHeightForWidth(width);
}

QList<double> MarkdownBody::scrollOffsets() const
{
    QList<double> offsets;
    // Only direct children count, in child order, which is the order they are paired with again
    // after a rebuild.
    for (const SidewaysScrolled *block : findChildren<SidewaysScrolled *>(Qt::FindDirectChildrenOnly))
        offsets.append(block->scrollOffset());
    return offsets;
}

void MarkdownBody::keepScrollOffsets(const QList<double> &offsets)
{
    const QList<SidewaysScrolled *> blocks = findChildren<SidewaysScrolled *>(Qt::FindDirectChildrenOnly);
    // Only as many offsets as both lists hold are handed back; extra blocks or offsets are left
    // alone.
    for (qsizetype i = 0; i < std::min(blocks.size(), offsets.size()); ++i)
        blocks[i]->keepScroll(offsets[i]);
}

void MarkdownBody::rebuild()
{
    // Read before the old blocks are deleted below.
    const QList<double> scrolled = scrollOffsets();
    qDeleteAll(findChildren<QWidget *>(Qt::FindDirectChildrenOnly));
    // The old layout must be gone before the new column is created on this widget, which can hold
    // one layout.
    delete layout();
    auto *column = new BodyColumn(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(8);

    auto onLink = [this](const QString &target) {
        // The handler is looked up at click time, so replacing it later needs no rebuild.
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
    for (const MarkdownBlocks::Block &block : std::as_const(m_blocks)) {
        switch (block.kind) {
        case Kind::paragraph:
            column->addWidget(
                label(MarkdownBlocks::inlineStyled(block.text), CardFont::make(m_size, 400, m_design), m_color));
            break;
        case Kind::heading:
            column->addWidget(label(MarkdownBlocks::inlineStyled(block.text), CardFont::make(m_size + 1, 600, m_design),
                primaryLabel(m_dark)));
            break;
        case Kind::code:
            column->addWidget(new MarkdownCode(block.lines, m_size, m_dark, this));
            break;
        case Kind::table:
            column->addWidget(new MarkdownTable(block.header, block.rows, m_size, m_dark, this));
            break;
        case Kind::list: {
            auto *list = new QWidget(this);
            auto *grid = new QGridLayout(list);
            grid->setContentsMargins(0, 0, 0, 0);
            grid->setHorizontalSpacing(6);
            grid->setVerticalSpacing(3);
            // The item column takes all the spare width; the marker column stays narrow.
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
                // Fixed marker widths, 18 for numbers and 10 for bullets, keep every item of a
                // list starting at the same x.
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
    // The new code blocks and tables get back the offsets their counterparts had.
    keepScrollOffsets(scrolled);
    // Tells the parent layout the height may have changed with the new children.
    updateGeometry();
}
