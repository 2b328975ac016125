#pragma once

#include <QLayout>
#include <QList>
#include <QSizeF>

#include <optional>

// A flow layout: items side by side at their ideal size, wrapping onto further rows; rows are top-aligned.
class WrapRow : public QLayout
{
    Q_OBJECT

public:
    struct Row
    {
        QList<int> items; // positions of the row's items among the layout's items
        double y = 0;
        double width = 0;
        double height = 0;

        bool operator==(const Row &) const = default;
    };

    // Rows for items of these ideal sizes within `width` (infinity for no limit). An item wider than the
    // width gets a row of its own and keeps its size.
    static QList<Row> arrange(const QList<QSizeF> &sizes, double spacing, double width);
    // Size for a proposed width (none: unlimited): height of all rows; width as proposed, else the widest row.
    static QSizeF fit(const QList<QSizeF> &sizes, double spacing, std::optional<double> width);

    explicit WrapRow(double spacing, QWidget *parent = nullptr);
    ~WrapRow() override;

    void addItem(QLayoutItem *item) override;
    int count() const override { return int(m_items.size()); }
    QLayoutItem *itemAt(int index) const override;
    QLayoutItem *takeAt(int index) override;
    Qt::Orientations expandingDirections() const override { return {}; }
    bool hasHeightForWidth() const override { return true; }
    int heightForWidth(int width) const override;
    QSize sizeHint() const override;
    QSize minimumSize() const override;
    void setGeometry(const QRect &rect) override;

private:
    QList<QSizeF> idealSizes() const;

    double m_gap;
    QList<QLayoutItem *> m_items;
};
