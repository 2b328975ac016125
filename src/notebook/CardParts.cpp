/*
 * Painted buttons and small widgets for a card's controls: symbol, capsule, chip, link and dismiss
 * buttons, icons, action buttons with an optional prompt, and lists of options. The buttons share
 * a few helpers. pressedShade adds the press and hover overlay. paintDots draws the three working
 * dots, timed from the current clock, and setPulse repaints a widget every pulseMs while it shows
 * them. symbolImage renders each symbol once per look and hands every button the cached image.
 * Sizes come from font metrics plus fixed padding, and paintEvent places content with the same
 * numbers sizeHint used.
 */
#include "notebook/CardParts.h"
#include "platform/ToolTip.h"

#include "core/IsoTime.h"
#include "notebook/CardFont.h"
#include "notebook/CardSymbols.h"
#include "notebook/StyledLabel.h"
#include "notebook/WorkingDots.h"

#include <QFontMetricsF>
#include <QHBoxLayout>
#include <QHash>
#include <QImage>
#include <QPaintEvent>
#include <QPainter>
#include <QPainterPath>
#include <QVBoxLayout>

#include <algorithm>
#include <cmath>

namespace {

constexpr int pulseMs = 50; // working dots: at most 20 frames a second

// Three pulsing dots centred at `centre`.
void paintDots(QPainter &p, const QPointF &centre, double size, const QColor &color)
{
    // The phase depends only on the current time, so dots painted at the same moment get the same
    // opacities wherever they appear.
    const double t = WorkingDots::referenceTime(IsoTime::now());
    // Dot centres are 1.75 sizes apart: with size 3, the outer dots sit 5.25 pixels either side of
    // the centre.
    const double step = size * 1.75;
    p.save();
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(Qt::NoPen);
    for (int i = 0; i < 3; ++i) {
        p.setBrush(CardInk::withOpacity(color, WorkingDots::opacity(i, t, true)));
        p.drawEllipse(QPointF(centre.x() + (i - 1) * step, centre.y()), size / 2, size / 2);
    }
    p.restore();
}

// An active timer is left running and not restarted, so repeated calls with on do not shift the
// pulse.
void setPulse(QTimer &timer, bool on)
{
    if (on && !timer.isActive())
        timer.start(pulseMs);
    else if (!on)
        timer.stop();
}

void paintCircle(QPainter &p, const QRectF &box, const QColor &color)
{
    p.save();
    p.setPen(Qt::NoPen);
    p.setBrush(color);
    p.drawEllipse(box.center(), box.width() / 2, box.height() / 2);
    p.restore();
}

// Light and hover feedback shared by the painted buttons.
QColor pressedShade(const QAbstractButton &button)
{
    // A disabled button gets no feedback, and a press takes precedence over hover.
    if (!button.isEnabled())
        return Qt::transparent;
    if (button.isDown())
        return QColor(0, 0, 0, 40);
    if (button.underMouse())
        return QColor(255, 255, 255, 18);
    return Qt::transparent;
}

// How one symbol is drawn: the key of its shared image.
struct SymbolLook
{
    // Every value that changes the rendered pixels, including the device pixel ratio, because the
    // image is drawn in device pixels.
    QString name;
    QSize frame;
    double size;
    QRgba64 color;
    int weight;
    double rotation;
    qreal ratio;

    bool operator==(const SymbolLook &) const = default;
    // The hash covers exactly the fields the defaulted equality compares. The colour enters as its
    // 64-bit value, so two colours match only if all components are identical.
    friend size_t qHash(const SymbolLook &k, size_t seed = 0)
    {
        return qHashMulti(
            seed, k.name, k.frame.width(), k.frame.height(), k.size, quint64(k.color), k.weight, k.rotation, k.ratio);
    }
};

// A symbol drawn at rest into an image, shared by every button that shows it the same way: a card's controls are
// drawn whenever the card or its picture is, and every new card shows the same few symbols.
const QImage &symbolImage(
    const QString &name, QSize frame, double size, const QColor &color, int weight, double rotation, qreal ratio)
{
    static QHash<SymbolLook, QImage> images;
    const SymbolLook key { name, frame, size, color.rgba64(), weight, rotation, ratio };
    auto found = images.constFind(key);
    // The returned reference lives inside the static hash. Callers should use it at once, because
    // a later insert or clear can invalidate it.
    if (found != images.cend())
        return *found;
    // Colours and sizes come from the style, so the set stays small; start over if it ever grows.
    if (images.size() >= 256)
        images.clear();
    // The image is allocated in device pixels: a 13 by 17 frame at ratio 2 gives 26 by 34. The
    // device pixel ratio lets the painter work in logical coordinates.
    QImage image((QSizeF(frame) * ratio).toSize(), QImage::Format_ARGB32_Premultiplied);
    image.setDevicePixelRatio(ratio);
    image.fill(Qt::transparent);
    QPainter p(&image);
    p.setRenderHint(QPainter::Antialiasing);
    const QRectF box(QPointF(0, 0), QSizeF(frame));
    // Rotation turns about the frame's centre, so the symbol spins in place.
    if (rotation != 0) {
        p.translate(box.center());
        p.rotate(rotation);
        p.translate(-box.center());
    }
    CardSymbols::paint(p, name, box, size, color, weight);
    // The painter is ended so the drawing is complete before the image is copied into the hash.
    p.end();
    return *images.insert(key, image);
}

} // namespace

// SymbolButton

SymbolButton::SymbolButton(const QString &symbol, double size, int weight, QSize frame, QWidget *parent)
    : QAbstractButton(parent)
    , m_symbol(symbol)
    , m_size(size)
    , m_weight(weight)
    , m_frame(frame)
    , m_color(CardInk::primary(true))
{
    setFocusPolicy(Qt::NoFocus);
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    setAttribute(Qt::WA_Hover);
    // The pulse timer only repaints; it runs while the button shows working dots.
    connect(&m_pulse, &QTimer::timeout, this, qOverload<>(&QWidget::update));
}

void SymbolButton::setSymbol(const QString &symbol)
{
    if (symbol != m_symbol) {
        m_symbol = symbol;
        update();
    }
}

void SymbolButton::setColor(const QColor &color)
{
    if (color != m_color) {
        m_color = color;
        update();
    }
}

void SymbolButton::setCircle(const QColor &color)
{
    if (color != m_circle) {
        m_circle = color;
        update();
    }
}

void SymbolButton::setRotation(double degrees)
{
    // Unlike the other setters, this repaints even when the angle is unchanged.
    m_rotation = degrees;
    update();
}

void SymbolButton::setOpacity(double opacity, bool clickThrough)
{
    // Click-through is applied on every call, even when the opacity does not change.
    setAttribute(Qt::WA_TransparentForMouseEvents, clickThrough);
    if (opacity != m_opacity) {
        m_opacity = opacity;
        update();
    }
}

void SymbolButton::setWorking(bool working)
{
    if (working != m_working) {
        m_working = working;
        setPulse(m_pulse, working);
        update();
    }
}

void SymbolButton::paintEvent(QPaintEvent *)
{
    // At zero opacity nothing is painted, but the button keeps its place and, unless made
    // click-through, its clicks.
    if (m_opacity <= 0)
        return;
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    p.setOpacity(m_opacity);
    const QRectF box = rect();
    if (m_circle.isValid())
        paintCircle(p, box, m_circle);
    const QColor shade = pressedShade(*this);
    // While working, the dots replace the symbol and no press or hover shade is shown.
    if (shade.alpha() > 0 && isEnabled() && !m_working) {
        p.setPen(Qt::NoPen);
        p.setBrush(shade);
        p.drawRoundedRect(box.adjusted(1, 1, -1, -1), 6, 6);
    }
    if (m_working) {
        paintDots(p, box.center(), 3, m_color);
        return;
    }
    // The cached image is looked up by the widget's current size, not the frame passed to the
    // constructor.
    p.drawImage(
        QPointF(0, 0), symbolImage(m_symbol, size(), m_size, m_color, m_weight, m_rotation, devicePixelRatioF()));
}

// CapsuleButton

CapsuleButton::CapsuleButton(const QString &text, const QColor &fill, QWidget *parent)
    : QAbstractButton(parent)
    , m_fill(fill)
{
    setText(text);
    setFont(CardFont::make(13, 600));
    setFocusPolicy(Qt::NoFocus);
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    setAttribute(Qt::WA_Hover);
}

QSize CapsuleButton::sizeHint() const
{
    // Width is the text plus 12 pixels on each side, and height is a fixed 28. The radius of half
    // the height gives the capsule its round ends.
    return { int(std::ceil(QFontMetricsF(font()).horizontalAdvance(text()))) + 24, 28 };
}

void CapsuleButton::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    QPainterPath capsule;
    capsule.addRoundedRect(QRectF(rect()), height() / 2.0, height() / 2.0);
    p.fillPath(capsule, m_fill);
    // The shade is transparent when the button is idle, so this fill changes nothing then.
    p.fillPath(capsule, pressedShade(*this));
    p.setPen(Qt::white);
    p.setFont(font());
    p.drawText(rect(), Qt::AlignCenter, text());
}

// ChipButton

ChipButton::ChipButton(const QString &text, bool dark, QWidget *parent)
    : QAbstractButton(parent)
    , m_dark(dark)
{
    setText(text);
    setFont(CardFont::make(11.5, 500));
    setFocusPolicy(Qt::NoFocus);
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    setAttribute(Qt::WA_Hover);
}

void ChipButton::setOn(bool on, const QColor &tint)
{
    if (on != m_on || tint != m_tint) {
        m_on = on;
        m_tint = tint;
        update();
    }
}

void ChipButton::setDark(bool dark)
{
    if (dark != m_dark) {
        m_dark = dark;
        update();
    }
}

QSize ChipButton::sizeHint() const
{
    return { int(std::ceil(QFontMetricsF(font()).horizontalAdvance(text()))) + 16, 22 };
}

void ChipButton::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    // Insetting by half a pixel puts the 1-pixel border on pixel centres, which keeps it sharp.
    const QRectF box = QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5);
    // A chip that is on gets a solid tint and no border; one that is off gets a faint border and
    // fill chosen by the colour scheme.
    if (m_on) {
        p.setPen(Qt::NoPen);
        p.setBrush(m_tint);
    } else {
        p.setPen(QPen(m_dark ? QColor(255, 255, 255, 40) : QColor(0, 0, 0, 30), 1));
        p.setBrush(m_dark ? QColor(255, 255, 255, 30) : QColor(255, 255, 255, 200));
    }
    p.drawRoundedRect(box, 6, 6);
    p.setPen(Qt::NoPen);
    p.setBrush(pressedShade(*this));
    p.drawRoundedRect(box, 6, 6);
    // White text on the tint when on, the scheme's primary ink when off.
    p.setPen(m_on ? QColor(Qt::white) : CardInk::primary(m_dark));
    p.setFont(font());
    p.drawText(rect(), Qt::AlignCenter, text());
}

// LinkButton

LinkButton::LinkButton(const QString &text, const QColor &color, bool arrow, QWidget *parent)
    : QAbstractButton(parent)
    , m_color(color)
    , m_arrow(arrow)
{
    setText(text);
    setFont(CardFont::make(12.5, 500));
    setFocusPolicy(Qt::NoFocus);
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    setCursor(Qt::PointingHandCursor);
}

QSize LinkButton::sizeHint() const
{
    const QFontMetricsF metrics(font());
    // The arrow needs a 3-pixel gap plus 9 for the symbol, and 2 pixels of slack are added. The
    // width is capped at maximumWidth, and paintEvent then elides the text to fit.
    const double width = metrics.horizontalAdvance(text()) + (m_arrow ? 3 + 9 : 0) + 2;
    return { std::min(int(std::ceil(width)), maximumWidth()), int(std::ceil(metrics.height())) + 2 };
}

void LinkButton::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const QFontMetricsF metrics(font());
    const double arrowRoom = m_arrow ? 3 + 9 : 0;
    // Eliding leaves room for the arrow and one pixel, so the arrow still fits after a shortened
    // text.
    const QString shown = metrics.elidedText(text(), Qt::ElideRight, width() - arrowRoom - 1);
    QColor color = m_color;
    if (isDown())
        color = color.darker(130);
    p.setPen(color);
    p.setFont(font());
    // Centres the font's line box vertically, then steps down by the ascent to the baseline.
    const double baseline = (height() - metrics.height()) / 2 + metrics.ascent();
    p.drawText(QPointF(0, baseline), shown);
    if (m_arrow) {
        // The arrow follows the text as shown, so it stays next to an elided label.
        const double x = metrics.horizontalAdvance(shown) + 3;
        // A 9 by 9 box centred on the ascent and moved 1 pixel down.
        const QRectF box(x, baseline - metrics.ascent() + (metrics.ascent() - 9) / 2 + 1, 9, 9);
        CardSymbols::paint(p, QStringLiteral("arrow.up.right"), box, 9, color, 700);
    }
}

// DismissHint

DismissHint::DismissHint(const QColor &color, const QColor &glyphs, QWidget *parent)
    : QAbstractButton(parent)
    , m_color(color)
    , m_glyphs(glyphs)
{
    setText(CardPresentation::dismissText);
    setFont(CardFont::make(12, 500));
    setFocusPolicy(Qt::NoFocus);
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    setAttribute(Qt::WA_Hover);
}

void DismissHint::setColors(const QColor &color, const QColor &glyphs)
{
    if (color != m_color || glyphs != m_glyphs) {
        m_color = color;
        m_glyphs = glyphs;
        update();
    }
}

namespace {
const QString escText = QStringLiteral("esc");
double glyphsWidth()
{
    const QFontMetricsF metrics(CardFont::make(11, 600));
    return metrics.horizontalAdvance(CardKeys::ctrl) + 3 + metrics.horizontalAdvance(escText);
}
} // namespace

QSize DismissHint::sizeHint() const
{
    // Label, a 6-pixel gap, the glyphs, and 2 pixels of slack; height is fixed at 24.
    const double width = QFontMetricsF(font()).horizontalAdvance(text()) + 6 + glyphsWidth();
    return { int(std::ceil(width)) + 2, 24 };
}

void DismissHint::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const QFontMetricsF metrics(font());
    const double baseline = (height() - metrics.height()) / 2 + metrics.ascent();
    p.setPen(isDown() ? m_color.darker(130) : m_color);
    p.setFont(font());
    p.drawText(QPointF(0, baseline), text());
    // Same 6-pixel gap as sizeHint, so the glyphs end within the hinted width.
    const double x = metrics.horizontalAdvance(text()) + 6;
    const double mid = height() / 2.0;
    const QFont small = CardFont::make(11, 600);
    const QFontMetricsF smallMetrics(small);
    p.setFont(small);
    p.setPen(m_glyphs);
    p.drawText(QPointF(x, mid - smallMetrics.height() / 2 + smallMetrics.ascent()), CardKeys::ctrl + u' ' + escText);
}

// CardIcon

CardIcon::CardIcon(QWidget *parent)
    : QWidget(parent)
{
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
}

void CardIcon::setSymbol(const CardSymbol &symbol)
{
    if (symbol == m_symbol)
        return;
    m_symbol = symbol;
    // A fixed size makes the layout follow each new symbol's dimensions.
    setFixedSize(sizeHint());
    update();
}

QSize CardIcon::sizeHint() const
{
    // A plain symbol gets 20 percent of room around its glyph: size 15 gives an 18-pixel square.
    // Other looks use the symbol's own side.
    if (m_symbol.look == CardSymbol::Look::plain) {
        const int side = int(std::ceil(m_symbol.size * 1.2));
        return { side, side };
    }
    const int side = int(std::ceil(m_symbol.side));
    return { side, side };
}

void CardIcon::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const QRectF box = rect();
    // Only symbols with a background get the rounded square behind the glyph.
    if (m_symbol.background) {
        QPainterPath square;
        square.addRoundedRect(box, m_symbol.radius, m_symbol.radius);
        p.fillPath(square, *m_symbol.background);
    }
    CardSymbols::paint(p, m_symbol.name, box, m_symbol.size, m_symbol.color, 600);
}

// CardAction

namespace {

// The action button itself: icon or working dots, up to two lines of text, the ⌘↩ hint.
class ActionButton : public QAbstractButton
{
public:
    ActionButton(const CardActionLook &look, const QColor &tint, bool dark, QWidget *parent)
        : QAbstractButton(parent)
        , m_look(look)
        , m_tint(tint)
        , m_dark(dark)
    {
        setText(look.text);
        setFont(CardFont::make(13, 500));
        setFocusPolicy(Qt::NoFocus);
        setAttribute(Qt::WA_Hover);
        setEnabled(look.enabled);
        setToolTip(plainToolTip(look.help));
        // Maximum lets the button shrink below its hint but not grow past it. Height for width
        // lets the text wrap onto a second line when the button is narrowed.
        QSizePolicy policy(QSizePolicy::Maximum, QSizePolicy::Fixed);
        policy.setHeightForWidth(true);
        setSizePolicy(policy);
        connect(&m_pulse, &QTimer::timeout, this, qOverload<>(&QWidget::update));
        // The look is fixed when the button is built, so a working button pulses for its whole
        // life.
        setPulse(m_pulse, look.working);
    }

    static constexpr double padX = 12;
    static constexpr double iconSide = 15;
    static constexpr double minHeight = 30;

    double hintWidth() const
    {
        // Room for the hint: a 6-pixel gap, the ctrl glyph, 1.5 pixels, then the 9.5-pixel return
        // symbol.
        return m_look.hint ? 6 + QFontMetricsF(CardFont::make(10, 600)).horizontalAdvance(CardKeys::ctrl) + 1.5 + 9.5
                           : 0;
    }
    // Everything but the text: both paddings, the 15-pixel icon and a 6-pixel gap, plus the hint.
    // Without a hint this is 24 + 15 + 6 = 45.
    double chrome() const { return 2 * padX + iconSide + 6 + hintWidth(); }

    StyledTextLayout::Options textOptions() const
    {
        StyledTextLayout::Options options;
        options.font = font();
        options.color = textColor();
        options.maxLines = 2;
        return options;
    }

    QColor textColor() const
    {
        const bool prominent = m_look.look == CardActionLook::Look::prominent;
        if (m_look.style == CardActionLook::Style::plain)
            return prominent ? m_tint : CardInk::primary(m_dark);
        return prominent ? QColor(Qt::white) : CardInk::primary(m_dark);
    }

    QSize sizeHint() const override
    {
        StyledTextLayout layout(StyledText::plain(text()), textOptions());
        // The text's natural width plus chrome, rounded up, with one extra pixel of slack.
        const int width = int(std::ceil(layout.naturalWidth() + chrome())) + 1;
        return { width, heightForWidth(width) };
    }
    // At least 30 pixels of text beside the chrome, and the minimum height.
    QSize minimumSizeHint() const override { return { int(chrome()) + 30, int(minHeight) }; }
    bool hasHeightForWidth() const override { return true; }
    int heightForWidth(int width) const override
    {
        StyledTextLayout layout(StyledText::plain(text()), textOptions());
        layout.layout(std::max(1.0, width - chrome()));
        // The text height plus 6 pixels above and below, never below 30. One line of about 16
        // pixels gives 30, two lines of about 32 give 44.
        return int(std::max(minHeight, std::ceil(layout.height()) + 12));
    }

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        // Half opacity covers everything painted after it, including the background, icon, text
        // and hint.
        if (!isEnabled())
            p.setOpacity(0.5);
        const QRectF box = QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5);
        const bool prominent = m_look.look == CardActionLook::Look::prominent;
        // Only the bordered style paints a background. The plain style shows just its ink, which
        // is why textColor uses the tint for a plain prominent button.
        if (m_look.style == CardActionLook::Style::bordered) {
            p.setPen(Qt::NoPen);
            p.setBrush(prominent ? m_tint : (m_dark ? QColor(255, 255, 255, 36) : QColor(0, 0, 0, 20)));
            p.drawRoundedRect(box, 8, 8);
            p.setBrush(pressedShade(*this));
            p.drawRoundedRect(box, 8, 8);
        }
        const QColor ink = textColor();
        const double mid = height() / 2.0;
        const QRectF icon(padX, mid - iconSide / 2, iconSide, iconSide);
        // Working dots, in secondary ink, replace the icon while the action runs.
        if (m_look.working)
            paintDots(p, icon.center(), 3, CardInk::secondary(m_dark));
        else
            CardSymbols::paint(p, m_look.icon, icon, 13, ink, 500);
        StyledTextLayout layout(StyledText::plain(text()), textOptions());
        // The same width, less chrome, that heightForWidth assumed, so the text breaks into the
        // same lines the height was computed for.
        const double textWidth = std::max(1.0, width() - chrome());
        layout.layout(textWidth);
        layout.draw(p, QPointF(padX + iconSide + 6, mid - layout.height() / 2));
        if (m_look.hint) {
            QColor glyphs = ink;
            glyphs.setAlphaF(float(glyphs.alphaF() * 0.65));
            const QFont small = CardFont::make(10, 600);
            const QFontMetricsF smallMetrics(small);
            const double ctrlWidth = smallMetrics.horizontalAdvance(CardKeys::ctrl);
            // The hint is laid out from the right edge: padding, the 9.5-pixel return symbol, a
            // 1.5-pixel gap, then the ctrl glyph.
            const double x = width() - padX - 9.5 - 1.5 - ctrlWidth;
            p.setFont(small);
            p.setPen(glyphs);
            p.drawText(QPointF(x, mid - smallMetrics.height() / 2 + smallMetrics.ascent()), CardKeys::ctrl);
            CardSymbols::paint(
                p, QStringLiteral("return"), QRectF(x + ctrlWidth + 1.5, mid - 4.75, 9.5, 9.5), 9.5, glyphs, 600);
        }
    }

private:
    CardActionLook m_look;
    QColor m_tint;
    bool m_dark;
    QTimer m_pulse;
};

} // namespace

CardAction::CardAction(const CardActionLook &look, const QColor &tint, const CardStyleValues &style, bool dark,
    std::function<void()> perform, QWidget *parent)
    : QWidget(parent)
    , m_look(look)
{
    auto *column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(5);
    m_button = new ActionButton(look, tint, dark, this);
    // The callback is moved into the lambda; an empty one makes the click do nothing.
    connect(m_button, &QAbstractButton::clicked, this, [perform = std::move(perform)] {
        if (perform)
            perform();
    });
    column->addWidget(m_button, 0, Qt::AlignLeft);
    if (look.prompt) {
        const CardStyleValues v = style.sanitized();
        auto *prompt = new StyledLabel(this);
        StyledTextLayout::Options options;
        // The prompt is two points smaller than the sanitized body size, but never below 10: a
        // body size of 11 gives 10, not 9.
        options.font = CardFont::make(std::max(v.bodySize - 2, 10.0), 400, v.fontDesign);
        options.color = CardInk::withOpacity(CardInk::primary(dark), v.detailOpacity);
        prompt->setOptions(options);
        prompt->setPlainText(*look.prompt);
        column->addWidget(prompt);
    }
}

// OptionsList

OptionsList::OptionsList(
    const QList<PadOption> &options, const QColor &tint, bool dark, const QString &design, QWidget *parent)
    : QWidget(parent)
    , m_looks(CardPresentation::options(options))
{
    auto *column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(8);
    const QColor primary = CardInk::primary(dark);
    // One entry per look, each with a row holding the mark and name, followed by optional pros and
    // cons lines.
    for (const CardOptionLook &look : std::as_const(m_looks)) {
        auto *entry = new QVBoxLayout;
        entry->setSpacing(2);
        auto *row = new QHBoxLayout;
        row->setSpacing(7);
        const QFont nameFont = CardFont::make(14, look.chosen ? 600 : 500, design);
        // The mark is as tall as one line of the name and aligned to the top, so it sits beside
        // the first line of a wrapped name.
        const int lineHeight = int(std::ceil(QFontMetricsF(nameFont).height()));
        auto *mark = new SymbolButton(look.symbol, 11.5, 600, QSize(13, lineHeight), this);
        mark->setColor(look.chosen ? tint : CardInk::withOpacity(primary, 0.55));
        // The mark is only a picture; clicks go to whatever lies beneath it.
        mark->setAttribute(Qt::WA_TransparentForMouseEvents);
        row->addWidget(mark, 0, Qt::AlignTop);
        auto *name = new StyledLabel(this);
        StyledTextLayout::Options nameOptions;
        nameOptions.font = nameFont;
        nameOptions.color = look.dropped ? CardInk::withOpacity(primary, 0.5) : primary;
        nameOptions.struckOut = look.dropped;
        name->setOptions(nameOptions);
        name->setPlainText(look.name);
        row->addWidget(name, 1, Qt::AlignTop);
        entry->addLayout(row);

        // Adds a line to the current entry: a 10-pixel, non-wrapping sign column and a body that
        // wraps, indented 19 pixels from the row's left edge.
        auto points = [&](const QString &marker, const QString &text) {
            auto *line = new QHBoxLayout;
            line->setContentsMargins(19, 0, 0, 0);
            line->setSpacing(6);
            auto *sign = new StyledLabel(this);
            StyledTextLayout::Options signOptions;
            signOptions.font = CardFont::make(12.5, 700, design);
            signOptions.color = CardInk::withOpacity(primary, 0.6);
            signOptions.wrap = false;
            sign->setOptions(signOptions);
            sign->setPlainText(marker);
            sign->setFixedWidth(10);
            line->addWidget(sign, 0, Qt::AlignTop);
            auto *body = new StyledLabel(this);
            StyledTextLayout::Options bodyOptions;
            bodyOptions.font = CardFont::make(13, 400, design);
            bodyOptions.color = CardInk::withOpacity(primary, 0.8);
            body->setOptions(bodyOptions);
            body->setPlainText(text);
            line->addWidget(body, 1, Qt::AlignTop);
            entry->addLayout(line);
        };
        if (look.pros)
            points(QStringLiteral("+"), *look.pros);
        // Cons are marked with the typographic minus sign rather than a hyphen.
        if (look.cons)
            points(QString(QChar(0x2212)), *look.cons);
        column->addLayout(entry);
    }
}
