#pragma once

#include "notebook/StyledLabel.h"
#include "text/MarkdownBlocks.h"

#include <QColor>
#include <QList>
#include <QString>
#include <QStringList>
#include <QWidget>

#include <algorithm>
#include <functional>

// A block that may be wider than the card: scrolled sideways by a horizontal wheel, or the vertical one with Shift.
class SidewaysScrolled : public QWidget
{
    Q_OBJECT

public:
    using QWidget::QWidget;

    // Where the block is scrolled to, within its reach at its width.
    double scrollOffset() const;
    virtual double maxScroll() const = 0;
    void scrollTo(double offset);
    // Scrolls to where a block with the same content was, before this one has its width: kept as asked and
    // held within the reach only where it is read.
    void keepScroll(double offset) { m_offset = std::max(0.0, offset); }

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
    // The same whatever the width given: what does not fit scrolls.
    Geometry geometry() const;

    double maxScroll() const override;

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
    // No card is taller than a screen: of a longer text only its start is laid out, cut after a word and
    // ended with an ellipsis.
    static constexpr qsizetype maxShown = 20000;
    static QString shownPart(const QString &text);
    // The marker of each item of a list: 1. 2. 3. … whatever numbers the source used, or bullets.
    static QStringList listMarkers(const MarkdownBlocks::Block &list);

    bool hasHeightForWidth() const override { return true; }
    int heightForWidth(int width) const override;

    // How far each block that scrolls sideways (tables and code, in order) is scrolled.
    QList<double> scrollOffsets() const;
    // Scrolls the blocks as a body of the same text was: a card drawn again keeps where its user scrolled to.
    void keepScrollOffsets(const QList<double> &offsets);

private:
    void rebuild();

    QString m_text;
    double m_size;
    QColor m_color;
    QColor m_linkColor;
    bool m_dark = true;
    QString m_design = QStringLiteral("default");
    std::function<void(const QString &)> m_onLink;
    QList<MarkdownBlocks::Block> m_blocks; // parsed once; the setters only restyle
};
