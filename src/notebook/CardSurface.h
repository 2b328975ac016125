#pragma once

#include <QAbstractButton>
#include <QColor>
#include <QLayout>
#include <QList>
#include <QPainterPath>
#include <QSizeF>
#include <QString>
#include <QTimer>
#include <QWidget>

#include <functional>
#include <optional>
#include <vector>

#include "notebook/CardStyle.h"

class QPainter;

// The surface behind a card (and the dock's strip and bubbles): a shade layer and a tint layer on a
// material. Without a behind-window blur on this desktop, the non-solid materials are a translucent fill
// with a thin inner edge and a shadow that is rendered once per shape and then reused.
struct CardGlass
{
    QPainterPath shape;
    std::optional<QColor> tint;
    double dim = 0.68;
    double shadeWhite = 0;
    double tintStrength = 0.14;
    QString material = QStringLiteral("clearGlass");
    bool dark = true; // the colour scheme around the surface

    static constexpr double shadowRadius = 10;
    static constexpr double shadowOffsetY = 4;
    static constexpr double shadowOpacity = 0.3;

    bool isSolid() const { return material == QLatin1String("solid"); }
    // Everything beneath the content: shadow, material and surface layers.
    void paintBelow(QPainter &painter) const;
    // The inner edge line, drawn over the content.
    void paintAbove(QPainter &painter) const;
    // How far the shadow reaches beyond the shape, so a widget can leave room for it.
    QMarginsF shadowMargins() const;

    // The shadow of a shape as an image covering the shape's bounds grown by shadowMargins(); cached.
    static QImage shadowImage(const QPainterPath &shape);
};

// The colour an accent selects: the standard colours of those names, gray for graphite, and the
// desktop's highlight colour for the system accent.
QColor cardAccentColor(CardStyleValues::AccentColor accent);

// A small rounded text button.
class CardButton : public QAbstractButton
{
    Q_OBJECT

public:
    CardButton(const QString &title, std::function<void()> action, QWidget *parent = nullptr);

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override { return sizeHint(); }

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    std::function<void()> m_action;
};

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

// Three pulsing dots for work under way; repaints (at most 20 times a second) only while active and visible.
class WorkingDots : public QWidget
{
    Q_OBJECT

public:
    explicit WorkingDots(QWidget *parent = nullptr);

    bool active() const { return m_active; }
    void setActive(bool active);
    QColor color() const { return m_color; }
    void setColor(const QColor &color);
    double dotSize() const { return m_size; }
    void setDotSize(double size);

    // Opacity of dot `index` (0..2) at `t` seconds since 1 January 2001 UTC.
    static double opacity(int index, double t, bool active);
    // Seconds since 1 January 2001 UTC for a time in seconds since 1970.
    static double referenceTime(double secondsSince1970);

    bool isAnimating() const { return m_timer.isActive(); }
    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent *event) override;
    void showEvent(QShowEvent *event) override;
    void hideEvent(QHideEvent *event) override;

private:
    void updateTimer();

    bool m_active = false;
    QColor m_color = Qt::white;
    double m_size = 5;
    QTimer m_timer;
};
