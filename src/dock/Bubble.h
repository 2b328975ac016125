#pragma once

#include "dock/DockGeometry.h"

#include <QAbstractButton>
#include <QFont>
#include <QMargins>
#include <QPainterPath>
#include <QPointer>
#include <QWidget>

class QLabel;

#include <functional>
#include <optional>

// The glass container of every drawer and bubble beside the strip: its content padded by 16, on a
// rounded glass surface `width` wide, with 12 pixels of room on the side that faces the strip and 20 on
// the other three.
class Bubble : public QWidget
{
    Q_OBJECT

public:
    // Takes `content` as its child; `height` fixes the surface's height, otherwise the content decides.
    Bubble(int width, std::optional<int> height, QWidget *content, bool dark,
        DockGeometry::Edge edge = DockGeometry::Edge::right, QWidget *parent = nullptr);

    static QMargins insets(DockGeometry::Edge edge);
    static constexpr int padding = 16;

    QWidget *content() const { return m_content; }
    bool dark() const { return m_dark; }
    // The surface, in the bubble's coordinates.
    QRect surface() const;
    // The outline of the glass, in the bubble's coordinates.
    QPainterPath glassShape() const;

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override { return sizeHint(); }

    // Text colours of the scheme: the primary colour at an opacity.
    static QColor primary(bool dark, double opacity = 1.0);
    // A label of plain text (agent and host text is never read as markup) in the drawers' type.
    enum class Wrap { no, yes };
    static QLabel *label(
        const QString &text, int pixelSize, QFont::Weight weight, const QColor &color, Wrap wrap, QWidget *parent);

protected:
    void paintEvent(QPaintEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    int contentHeight() const;

    int m_width;
    std::optional<int> m_height;
    QWidget *m_content;
    bool m_dark;
    DockGeometry::Edge m_edge;
};

// The small round close button of the problem bubble and the recap peek.
class DismissButton : public QAbstractButton
{
    Q_OBJECT

public:
    DismissButton(bool dark, std::function<void()> action, QWidget *parent = nullptr);
    QSize sizeHint() const override { return { 22, 22 }; }

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    bool m_dark;
};

// A small rounded text button inside a bubble, drawn for the bubble's colour scheme.
class BubbleButton : public QAbstractButton
{
    Q_OBJECT

public:
    BubbleButton(const QString &title, bool dark, std::function<void()> action, QWidget *parent = nullptr);
    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    bool m_dark;
};
