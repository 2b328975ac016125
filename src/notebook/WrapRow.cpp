/*
 * Lays out items left to right at their ideal sizes, starting a new row when the next item would
 * pass the available width. The static arrange does the row breaking on plain sizes and fit turns
 * its rows into a total size, so sizeHint, heightForWidth and setGeometry all share one packing
 * rule. The layout owns its items and deletes them in the destructor.
 */
#include "notebook/WrapRow.h"

#include <QWidgetItem>

#include <algorithm>
#include <cmath>
#include <limits>

QList<WrapRow::Row> WrapRow::arrange(const QList<QSizeF> &sizes, double spacing, double width)
{
    // Starting with one empty row gives the first item a row; because a row that is still empty
    // never wraps, an item wider than the limit sits alone on its row.
    QList<Row> rows { Row {} };
    for (int i = 0; i < sizes.size(); ++i) {
        const QSizeF size = sizes[i];
        Row *row = &rows.last();
        // Example: width 100, spacing 10, items 60 and 40 wide: 60 + 10 + 40 = 110 > 100, so the
        // second item starts a new row at y = first row's height + 10.
        if (!row->items.isEmpty() && row->width + spacing + size.width() > width) {
            rows.append(Row { {}, row->y + row->height + spacing, 0, 0 });
            row = &rows.last();
        }
        if (!row->items.isEmpty())
            row->width += spacing;
        row->width += size.width();
        row->height = std::max(row->height, size.height());
        row->items.append(i);
    }
    // Only the initial row can stay empty, and only when there are no sizes, so no items yield no
    // rows and fit gives height 0.
    rows.removeIf([](const Row &row) { return row.items.isEmpty(); });
    return rows;
}

QSizeF WrapRow::fit(const QList<QSizeF> &sizes, double spacing, std::optional<double> width)
{
    // With infinity the wrap test never succeeds, so every item lands on one row.
    const QList<Row> rows = arrange(sizes, spacing, width.value_or(std::numeric_limits<double>::infinity()));
    const double height = rows.isEmpty() ? 0 : rows.last().y + rows.last().height;
    double widest = 0;
    for (const Row &row : rows)
        widest = std::max(widest, row.width);
    return { width.value_or(widest), height };
}

WrapRow::WrapRow(double spacing, QWidget *parent)
    : QLayout(parent)
    , m_gap(spacing)
{
    setContentsMargins(0, 0, 0, 0);
}

WrapRow::~WrapRow()
{
    // takeAt returns null once the list is empty, which ends the loop after each owned item is
    // deleted.
    while (QLayoutItem *item = takeAt(0))
        delete item;
}

void WrapRow::addItem(QLayoutItem *item)
{
    m_items.append(item);
}

QLayoutItem *WrapRow::itemAt(int index) const
{
    return (index >= 0 && index < m_items.size()) ? m_items[index] : nullptr;
}

QLayoutItem *WrapRow::takeAt(int index)
{
    if (index < 0 || index >= m_items.size())
        return nullptr;
    return m_items.takeAt(index);
}

QList<QSizeF> WrapRow::idealSizes() const
{
    QList<QSizeF> sizes;
    // Sizes keep the order of m_items, so the indices in Row::items map straight back to the
    // layout's items.
    sizes.reserve(m_items.size());
    for (QLayoutItem *item : m_items)
        sizes.append(item->isEmpty() ? QSizeF() : QSizeF(item->sizeHint()));
    return sizes;
}

int WrapRow::heightForWidth(int width) const
{
    // Rounding up keeps a fractional total height from coming up a pixel short.
    return int(std::ceil(fit(idealSizes(), m_gap, width).height()));
}

QSize WrapRow::sizeHint() const
{
    const QSizeF size = fit(idealSizes(), m_gap, std::nullopt);
    return { int(std::ceil(size.width())), int(std::ceil(size.height())) };
}

QSize WrapRow::minimumSize() const
{
    // Wider items overflow rather than shrink, so the narrowest useful width is any width at all.
    return { 0, 0 };
}

void WrapRow::setGeometry(const QRect &rect)
{
    // The base call records the rectangle as the layout's geometry before the items are placed.
    QLayout::setGeometry(rect);
    const QList<QSizeF> sizes = idealSizes();
    // Rows are arranged again for this rectangle's width on every call, and each row's y is offset
    // from the rectangle's top.
    for (const Row &row : arrange(sizes, m_gap, rect.width())) {
        double x = rect.left();
        for (int index : row.items) {
            QSizeF size = sizes[index];
            // Only an item wider than the whole row is cut, to the row.
            size.setWidth(std::min(size.width(), double(rect.width())));
            m_items[index]->setGeometry(
                QRect(QPoint(int(std::lround(x)), int(std::lround(rect.top() + row.y))), size.toSize()));
            // x advances by the possibly clipped width, keeping the spacing after a cut item the
            // same.
            x += size.width() + m_gap;
        }
    }
}
