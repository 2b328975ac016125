#pragma once

#include "call/TranscriptText.h"
#include "text/StyledText.h"

#include <QColor>
#include <QFont>
#include <QString>
#include <QStringList>
#include <QTextBrowser>
#include <QWidget>

#include <optional>

class PersonAvatar;
class QLabel;

// The page's type and colour helpers. Sizes are in the page's points: one point is one logical pixel.
namespace PageStyle {
QFont systemFont(double points, QFont::Weight weight = QFont::Normal);
QFont serifFont(double points, QFont::Weight weight, bool italic = false);
// Qt 6.4 has no tabular-figures switch: times use a monospaced face so their digits line up.
QFont monoFont(double points, QFont::Weight weight);
QFont spaced(QFont font, double spacing);
QColor withAlpha(QColor colour, double alpha);
// A plain-text label in a font and colour.
QLabel *textLabel(const QString &text, const QFont &font, const QColor &colour, QWidget *parent);
void setColour(QLabel *label, const QColor &colour);
}

// Selectable page text with line spacing, built from plain text or styled runs (never parsed as markup).
// Links open only through the web-link opener.
class PageText : public QTextBrowser
{
    Q_OBJECT
public:
    struct Style
    {
        QFont font;
        QColor colour;
        double lineSpacing = 0;
    };

    PageText(const Style &style, QWidget *parent = nullptr);

    void setPlain(const QString &text);
    void setStyled(const StyledText &text);
    QString plainText() const;

    bool hasHeightForWidth() const override { return true; }
    int heightForWidth(int width) const override;
    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

signals:
    void linkActivated(const QUrl &url);

protected:
    void resizeEvent(QResizeEvent *event) override;

private:
    void applyLayout();

    Style m_style;
    QString m_plain;
    std::optional<StyledText> m_styled;
    mutable int m_measuredWidth = -1;
    mutable int m_measuredHeight = 0;
};

// The recap block: "The last 60 seconds", its time, and the summary's items numbered.
class SummaryList : public QWidget
{
    Q_OBJECT
public:
    SummaryList(const QString &span, const QString &text, double at, QWidget *parent = nullptr);

    const QStringList &items() const { return m_items; }

signals:
    void linkActivated(const QUrl &url);

private:
    QStringList m_items;
};

// One speaker turn: avatar, name and time beside the merged text.
class ScriptTurn : public QWidget
{
    Q_OBJECT
public:
    explicit ScriptTurn(const Turn &turn, QWidget *parent = nullptr);

    const Turn &turn() const { return m_turn; }
    void setTurn(const Turn &turn);
    // The height of a turn `width` wide, guessed from its length without laying out its text.
    static int estimatedHeight(const Turn &turn, int width);

private:
    Turn m_turn;
    PersonAvatar *m_avatar = nullptr;
    QLabel *m_label = nullptr;
    QLabel *m_time = nullptr;
    PageText *m_text = nullptr;
};
