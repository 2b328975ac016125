#pragma once

#include "text/MarkdownBlocks.h"
#include "text/StyledText.h"

#include <QColor>
#include <QFont>
#include <QList>
#include <QString>
#include <QStringList>
#include <QWidget>

#include <functional>
#include <memory>
#include <optional>

class QTextLayout;

// Fonts of the cards: sizes are in device-independent pixels, `design` is the style's font design.
namespace CardFont {
QFont make(double size, int weight = 400, const QString &design = QStringLiteral("default"));
QFont monospaced(double size, int weight = 400);
}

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
    bool truncated() const { return m_truncated; }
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

    StyledText m_text;
    StyledTextLayout::Options m_options;
    QString m_symbol;
    double m_symbolSize = 0;
    QColor m_symbolColor;
    QString m_pressedLink;
    std::function<void(const QString &)> m_onLink;
};

// A block that may be wider than the card: scrolled sideways by a horizontal wheel, or the vertical one with Shift.
class SidewaysScrolled : public QWidget
{
    Q_OBJECT

public:
    using QWidget::QWidget;

    double scrollOffset() const { return m_offset; }
    virtual double maxScroll() const = 0;
    void scrollTo(double offset);

protected:
    void wheelEvent(QWheelEvent *event) override;

private:
    double m_offset = 0;
};

// A code block: lines as written, never wrapped, scrolled sideways by the wheel.
class MarkdownCode : public SidewaysScrolled
{
    Q_OBJECT

public:
    MarkdownCode(const QStringList &lines, double size, bool dark, QWidget *parent = nullptr);

    double maxScroll() const override;
    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    QString m_text;
    bool m_dark;
};

// A table block as a bordered grid; numeric columns are right-aligned in a monospaced face.
class MarkdownTable : public SidewaysScrolled
{
    Q_OBJECT

public:
    static constexpr int maxCellLines = 3;

    MarkdownTable(
        const QStringList &header, const QList<QStringList> &rows, double size, bool dark, QWidget *parent = nullptr);

    // The larger of the header's cell count and the longest row's.
    static int columns(const QStringList &header, const QList<QStringList> &rows);
    // A column with at least one non-empty body cell, every non-empty one numeric; the header is not read.
    static bool numeric(const QList<QStringList> &rows, int column);
    // The cell's text, empty where a row is short.
    static QString cell(const QStringList &cells, int column);

    struct Geometry
    {
        QList<double> columnWidths;
        QList<double> rowHeights; // header first
        QList<int> rowLines; // the most lines of any cell of each row
        double width = 0;
        double height = 0;
    };
    Geometry geometry(double available) const;

    double maxScroll() const override;

    bool hasHeightForWidth() const override { return true; }
    int heightForWidth(int width) const override;
    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    StyledTextLayout::Options cellOptions(int column, bool header) const;

    QStringList m_header;
    QList<QStringList> m_rows;
    double m_size;
    bool m_dark;
    int m_columns;
    QList<bool> m_numeric;
};

// A short Markdown text as a column of blocks: paragraphs, headings, code, lists and tables.
class MarkdownBody : public QWidget
{
    Q_OBJECT

public:
    MarkdownBody(const QString &text, double size, const QColor &color, QWidget *parent = nullptr);

    // The colour scheme of the place it is shown in.
    void setDark(bool dark);
    // Colour of links (the card's tint).
    void setLinkColor(const QColor &color);
    void setFontDesign(const QString &design);
    void setLinkHandler(std::function<void(const QString &)> handler);

    const QString &text() const { return m_text; }
    // The marker of each item of a list: 1. 2. 3. … whatever numbers the source used, or bullets.
    static QStringList listMarkers(const MarkdownBlocks::Block &list);

    bool hasHeightForWidth() const override { return true; }
    int heightForWidth(int width) const override;

private:
    void rebuild();

    QString m_text;
    double m_size;
    QColor m_color;
    QColor m_linkColor;
    bool m_dark = true;
    QString m_design = QStringLiteral("default");
    std::function<void(const QString &)> m_onLink;
};
