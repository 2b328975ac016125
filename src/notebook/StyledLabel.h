#pragma once

#include "text/StyledText.h"

#include <QColor>
#include <QFont>
#include <QPointF>
#include <QString>
#include <QWidget>

#include <functional>
#include <memory>
#include <optional>

class QPainter;
class QTextLayout;

// One piece of styled text laid out with QTextLayout: wrapping, a line cap, alignment and link hits.
// Text from notes only ever reaches the screen through here or as plain text, never as rich text.
class StyledTextLayout
{
public:
    struct Options
    {
        QFont font;
        QColor color;
        QColor linkColor;
        Qt::Alignment alignment = Qt::AlignLeft;
        int maxLines = 0; // 0: no cap
        bool wrap = true;
        double lineSpacing = 0; // extra space between lines
        bool struckOut = false;

        bool operator==(const Options &) const = default;
    };

    StyledTextLayout(const StyledText &text, const Options &options);
    ~StyledTextLayout();
    StyledTextLayout(const StyledTextLayout &) = delete;
    StyledTextLayout &operator=(const StyledTextLayout &) = delete;

    // Lays the text out for this width (ignored when not wrapping).
    void layout(double width);
    double height() const { return m_height; }
    int lineCount() const { return m_lines; }
    // The width of the widest line without wrapping.
    double naturalWidth() const;
    // Where the trailing room begins: the end of the last line, at its baseline.
    QPointF trailingPoint() const { return m_trailing; }

    void draw(QPainter &painter, const QPointF &topLeft) const;
    // The link target under a point relative to the top left, or empty.
    QString linkAt(const QPointF &point) const;

private:
    StyledText m_text;
    Options m_options;
    std::unique_ptr<QTextLayout> m_layout;
    double m_width = 0;
    double m_height = 0;
    int m_lines = 0;
    bool m_truncated = false;
    QPointF m_trailing;
    mutable std::optional<double> m_natural;
};

// A widget showing one StyledTextLayout with height-for-width.
class StyledLabel : public QWidget
{
    Q_OBJECT

public:
    explicit StyledLabel(QWidget *parent = nullptr);

    void setStyledText(const StyledText &text);
    void setPlainText(const QString &text) { setStyledText(StyledText::plain(text)); }
    const StyledText &styledText() const { return m_text; }
    void setOptions(const StyledTextLayout::Options &options);
    const StyledTextLayout::Options &options() const { return m_options; }
    // A symbol drawn after the last line (the title's pin).
    void setTrailingSymbol(const QString &name, double size, const QColor &color);
    // Called with the target of a clicked link.
    void setLinkHandler(std::function<void(const QString &)> handler) { m_onLink = std::move(handler); }

    int lineCount(int width) const;
    bool hasHeightForWidth() const override { return m_options.wrap; }
    int heightForWidth(int width) const override;
    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

protected:
    void paintEvent(QPaintEvent *event) override;
    void mouseMoveEvent(QMouseEvent *event) override;
    void mousePressEvent(QMouseEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;
    void leaveEvent(QEvent *event) override;

private:
    StyledTextLayout::Options effectiveOptions() const;
    void changed();
    // The text laid out for a width, kept until the text, its options or the width change: a layout asks
    // for the height many times, and painting and the pointer need the same lines.
    const StyledTextLayout &laidOut(int width, bool withRoom) const;

    StyledText m_text;
    StyledTextLayout::Options m_options;
    QString m_symbol;
    double m_symbolSize = 0;
    QColor m_symbolColor;
    QString m_pressedLink;
    std::function<void(const QString &)> m_onLink;
    struct Cached
    {
        int width = -1;
        std::unique_ptr<StyledTextLayout> layout;
    };
    // Without and with the trailing symbol's room; two widths each, newest first: a card's layout asks at a
    // row's narrow minimum and at its full width on every pass, and one width would lay the text out twice.
    mutable Cached m_cached[2][2];
    mutable std::optional<QSize> m_sizeHint;
};
