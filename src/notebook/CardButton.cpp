/*
 * Draws a fixed-size rounded button whose size follows its title's text metrics and runs a stored
 * callback on each click. The constructor sets the font, turns off focus and stretching, and
 * connects clicked to the action. The paint handler draws the framed box in theme colours and
 * centres the title in it.
 */
#include "notebook/CardButton.h"

#include "core/Theme.h"

#include <QFontMetrics>
#include <QPainter>
#include <QPainterPath>

namespace {
QFont cardButtonFont()
{
    QFont font;
    font.setPixelSize(11);
    font.setWeight(QFont::DemiBold);
    return font;
}
constexpr int buttonPadX = 9;
constexpr int buttonPadY = 4;
} // namespace

CardButton::CardButton(const QString &title, std::function<void()> action, QWidget *parent)
    : QAbstractButton(parent)
    , m_action(std::move(action))
{
    setText(title);
    setFont(cardButtonFont());
    setFocusPolicy(Qt::NoFocus);
    setCursor(Qt::ArrowCursor);
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    // The action is checked first because calling an empty std::function throws.
    connect(this, &QAbstractButton::clicked, this, [this] {
        if (m_action)
            m_action();
    });
}

QSize CardButton::sizeHint() const
{
    const QFontMetrics metrics(font());
    // Padding is added on both sides: a title 40 px wide in a font 14 px high gives a hint of 58
    // by 22.
    return { metrics.horizontalAdvance(text()) + 2 * buttonPadX, metrics.height() + 2 * buttonPadY };
}

void CardButton::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    // The half-pixel inset puts the 1 px pen on pixel centres, so the border stays inside the
    // widget and sharp.
    const QRectF box = QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5);
    p.setPen(QPen(Theme::border, 1));
    p.setBrush(Theme::bg2);
    p.drawRoundedRect(box, 6, 6);
    p.setPen(Theme::text);
    p.setFont(font());
    p.drawText(rect(), Qt::AlignCenter, text());
}
