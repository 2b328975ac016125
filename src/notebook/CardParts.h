#pragma once

#include "notebook/CardPresentation.h"

#include <QAbstractButton>
#include <QColor>
#include <QList>
#include <QString>
#include <QStringList>
#include <QTimer>
#include <QWidget>

#include <functional>

class StyledLabel;

// The small widgets a card is made of. Each paints what the presentation worked out; none decides it.

// A symbol in a fixed frame, optionally on a circle, clickable as a whole.
class SymbolButton : public QAbstractButton
{
    Q_OBJECT

public:
    SymbolButton(const QString &symbol, double size, int weight, QSize frame, QWidget *parent = nullptr);

    void setSymbol(const QString &symbol);
    const QString &symbol() const { return m_symbol; }
    void setColor(const QColor &color);
    const QColor &color() const { return m_color; }
    void setCircle(const QColor &color); // invalid: none
    void setRotation(double degrees);
    // Multiplies every colour; 0 with `clickThrough` lets clicks pass.
    void setOpacity(double opacity, bool clickThrough = false);
    double opacity() const { return m_opacity; }
    // Three pulsing dots in place of the symbol.
    void setWorking(bool working);
    bool working() const { return m_working; }

    QSize sizeHint() const override { return m_frame; }

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    QString m_symbol;
    double m_size;
    int m_weight;
    QSize m_frame;
    QColor m_color;
    QColor m_circle;
    double m_rotation = 0;
    double m_opacity = 1;
    bool m_working = false;
    QTimer m_pulse;
};

// The red "Acknowledge" capsule of an alert card.
class CapsuleButton : public QAbstractButton
{
    Q_OBJECT

public:
    CapsuleButton(const QString &text, const QColor &fill, QWidget *parent = nullptr);
    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    QColor m_fill;
};

// A small text button in the bordered look, or the bordered-prominent look in a tint while on.
class ChipButton : public QAbstractButton
{
    Q_OBJECT

public:
    ChipButton(const QString &text, bool dark, QWidget *parent = nullptr);

    void setOn(bool on, const QColor &tint);
    void setDark(bool dark);
    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    bool m_dark;
    bool m_on = false;
    QColor m_tint;
};

// A link of the card (title and an arrow), or a plain text button in one colour.
class LinkButton : public QAbstractButton
{
    Q_OBJECT

public:
    LinkButton(const QString &text, const QColor &color, bool arrow, QWidget *parent = nullptr);
    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    QColor m_color;
    bool m_arrow;
};

// Key hints name the Ctrl key where a Mac keyboard has Command: the global keys here are Ctrl based.
namespace CardKeys {
inline const QString ctrl = QStringLiteral("ctrl");
}

// The key hint "Dismiss" with the keys of the key card.
class DismissHint : public QAbstractButton
{
    Q_OBJECT

public:
    DismissHint(const QColor &color, const QColor &glyphs, QWidget *parent = nullptr);
    void setColors(const QColor &color, const QColor &glyphs);
    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    QColor m_color;
    QColor m_glyphs;
};

// The header icon: a symbol, on a rounded square unless plain.
class CardIcon : public QWidget
{
    Q_OBJECT

public:
    explicit CardIcon(QWidget *parent = nullptr);
    void setSymbol(const CardSymbol &symbol);
    const CardSymbol &symbol() const { return m_symbol; }
    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    CardSymbol m_symbol;
};

// One action button of a card, with its run prompt beneath while it never ran.
class CardAction : public QWidget
{
    Q_OBJECT

public:
    CardAction(const CardActionLook &look, const QColor &tint, const CardStyleValues &style, bool dark,
        std::function<void()> perform, QWidget *parent = nullptr);

    const CardActionLook &look() const { return m_look; }
    QAbstractButton *button() const { return m_button; }

private:
    CardActionLook m_look;
    QAbstractButton *m_button = nullptr;
};

// The options the call is weighing, with their pros and cons.
class OptionsList : public QWidget
{
    Q_OBJECT

public:
    OptionsList(const QList<PadOption> &options, const QColor &tint, bool dark, const QString &design,
        QWidget *parent = nullptr);

    const QList<CardOptionLook> &looks() const { return m_looks; }

private:
    QList<CardOptionLook> m_looks;
};
