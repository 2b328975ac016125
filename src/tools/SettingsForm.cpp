/*
 * Builds the shared look of the settings panes. SettingsForm is a scrolling column that starts
 * with a SettingsPaneHeader and takes sections through addSection(): a header label, a FormGroup
 * plate holding the rows, and a footer note. FormGroup paints its plate and row separators from
 * its own vertical layout. SettingsActionRow paints a clickable row and tracks hover itself.
 * Colours come from the palette's text colour at reduced alpha, so they read on light and dark
 * windows alike.
 */
#include "tools/SettingsForm.h"

#include "notebook/CardSymbols.h"
#include "tools/PaneIcon.h"

#include <QLabel>
#include <QPainter>
#include <QPainterPath>
#include <QVBoxLayout>

namespace {

// The rounded plate a section's rows sit on, with a hairline between rows.
class FormGroup : public QWidget
{
public:
    explicit FormGroup(QWidget *parent = nullptr)
        : QWidget(parent)
    { }

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        const QColor text = palette().color(QPalette::WindowText);
        QColor plate = text;
        // The plate is the text colour at 5% and its border at 10%, so it darkens a light window
        // and lightens a dark one.
        plate.setAlphaF(0.05f);
        QColor edge = text;
        edge.setAlphaF(0.1f);
        QPainterPath path;
        // Inset by half a pixel so the one-pixel stroke falls on whole pixels.
        path.addRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), 8, 8);
        p.fillPath(path, plate);
        p.strokePath(path, QPen(edge, 1));
        // The cast relies on the QVBoxLayout that addSection() gives each group.
        const auto *column = static_cast<QVBoxLayout *>(layout());
        for (int i = 1; i < column->count(); ++i) {
            if (QWidget *row = column->itemAt(i)->widget()) {
                // Each row after the first gets a line in the gap above it: with spacing 10 it
                // lies 6 pixels above the row's top, inset 10 pixels from each side.
                const int y = row->geometry().top() - column->spacing() / 2 - 1;
                p.fillRect(QRectF(10, y, width() - 20, 1), edge);
            }
        }
    }
};

constexpr int bodyPixels = 13;
constexpr int calloutPixels = 12;
constexpr int titlePixels = 22;

QLabel *note(const QString &text, const QPalette &palette, QWidget *parent)
{
    auto *label = new QLabel(text, parent);
    label->setFont(SettingsForm::pixels(label->font(), calloutPixels));
    label->setWordWrap(true);
    // Plain text, so the footer is never read as markup.
    label->setTextFormat(Qt::PlainText);
    QPalette tone = palette;
    tone.setColor(QPalette::WindowText, SettingsForm::secondary(palette));
    label->setPalette(tone);
    return label;
}

}

SettingsForm::SettingsForm(SettingsPane pane, QWidget *parent)
    : QScrollArea(parent)
{
    setFrameShape(QFrame::NoFrame);
    // The content follows the viewport's width, and with the horizontal bar off, rows narrow to
    // fit instead of scrolling sideways.
    setWidgetResizable(true);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setFont(pixels(font(), bodyPixels));
    auto *content = new QWidget;
    content->setAutoFillBackground(false);
    // Neither the content nor the viewport paints a background, so the window's own background
    // shows through.
    viewport()->setAutoFillBackground(false);
    m_column = new QVBoxLayout(content);
    m_column->setContentsMargins(24, 24, 24, 24);
    m_column->setSpacing(18);
    m_column->addWidget(new SettingsPaneHeader(pane, content));
    m_column->addStretch(1);
    setWidget(content);
}

void SettingsForm::addSection(const QString &header, const QList<QWidget *> &rows, const QString &footer)
{
    auto *section = new QWidget(widget());
    auto *stack = new QVBoxLayout(section);
    stack->setContentsMargins(0, 0, 0, 0);
    stack->setSpacing(6);
    if (!header.isEmpty()) {
        auto *title = new QLabel(header, section);
        title->setTextFormat(Qt::PlainText);
        QFont font = title->font();
        font.setWeight(QFont::DemiBold);
        title->setFont(font);
        title->setContentsMargins(4, 0, 0, 0);
        stack->addWidget(title);
    }
    if (!rows.isEmpty()) {
        auto *group = new FormGroup(section);
        auto *column = new QVBoxLayout(group);
        column->setContentsMargins(12, 8, 12, 8);
        column->setSpacing(10);
        // The layout reparents each row onto the group, so rows may be created without a parent.
        for (QWidget *row : rows)
            column->addWidget(row);
        stack->addWidget(group);
    }
    if (!footer.isEmpty()) {
        QLabel *text = note(footer, palette(), section);
        text->setContentsMargins(4, 0, 4, 0);
        stack->addWidget(text);
    }
    // Sections go above the stretch that keeps them at the top.
    m_column->insertWidget(m_column->count() - 1, section);
}

QColor SettingsForm::secondary(const QPalette &palette)
{
    QColor c = palette.color(QPalette::WindowText);
    // 62% for secondary text such as notes; tertiary uses 36%, as on the action row's chevron.
    c.setAlphaF(0.62f);
    return c;
}

QColor SettingsForm::tertiary(const QPalette &palette)
{
    QColor c = palette.color(QPalette::WindowText);
    c.setAlphaF(0.36f);
    return c;
}

QFont SettingsForm::pixels(QFont font, int size)
{
    font.setPixelSize(size);
    return font;
}

SettingsPaneHeader::SettingsPaneHeader(SettingsPane pane, QWidget *parent)
    : QWidget(parent)
{
    auto *column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 30);
    column->setSpacing(4);

    auto *icon = new QLabel(this);
    icon->setAlignment(Qt::AlignCenter);
    // The About pane shows the drawn program icon at 82 pixels; every other pane shows the agent
    // picture fitted into 84 by 84, keeping its aspect ratio.
    if (pane == SettingsPane::about) {
        icon->setPixmap(PaneIcon::appIcon(82));
        icon->setFixedHeight(82);
    } else {
        icon->setPixmap(PaneIcon::image(QStringLiteral("Claude"), QStringLiteral("Big"), PaneIcon::isDark(palette()))
                            .scaled(84, 84, Qt::KeepAspectRatio, Qt::SmoothTransformation));
        icon->setFixedHeight(84);
    }
    icon->setAccessibleName(QString());
    column->addWidget(icon);

    auto *title = new QLabel(SettingsPaneHeader::title(pane), this);
    title->setTextFormat(Qt::PlainText);
    title->setAlignment(Qt::AlignCenter);
    QFont font = SettingsForm::pixels(title->font(), titlePixels);
    font.setWeight(QFont::Bold);
    title->setFont(font);
    title->setAccessibleDescription(QStringLiteral("heading"));
    column->addWidget(title);

    QLabel *subtitle = note(SettingsPaneHeader::subtitle(pane), palette(), this);
    // The subtitle starts as a 12-pixel note and is raised to the 13-pixel body size.
    subtitle->setFont(SettingsForm::pixels(subtitle->font(), bodyPixels));
    subtitle->setAlignment(Qt::AlignCenter);
    column->addWidget(subtitle);
}

QString SettingsPaneHeader::title(SettingsPane pane)
{
    return pane == SettingsPane::about ? QStringLiteral("Quarn Mellowin") : QStringLiteral("Agent");
}

QString SettingsPaneHeader::subtitle(SettingsPane pane)
{
    return pane == SettingsPane::about
        ? QStringLiteral("A silent co-thinker\nfor your Quarn calls")
        : QStringLiteral("The Claude Code session that joins your calls:\nits model, what it's given, and your "
                         "instructions");
}

SettingsActionRow::SettingsActionRow(const QString &title, const QString &systemImage, QWidget *parent)
    : QAbstractButton(parent)
    , m_symbol(systemImage)
{
    setText(title);
    setCursor(Qt::PointingHandCursor);
    // Tab focus only: a click presses the row without taking keyboard focus.
    setFocusPolicy(Qt::TabFocus);
    setAttribute(Qt::WA_Hover);
}

QSize SettingsActionRow::sizeHint() const
{
    // The width leaves 80 pixels beyond the text for the symbol, gaps and chevron. The height is
    // the font height plus 12, but never under 28: a 16-pixel font gives 28, a 20-pixel one 32.
    return { fontMetrics().horizontalAdvance(text()) + 80, std::max(28, fontMetrics().height() + 12) };
}

void SettingsActionRow::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const QColor ink = palette().color(QPalette::WindowText);
    if (m_hover || isDown()) {
        QColor wash = ink;
        // Hover washes the row with 5% of the text colour, pressing with 10%.
        wash.setAlphaF(isDown() ? 0.1f : 0.05f);
        p.setPen(Qt::NoPen);
        p.setBrush(wash);
        p.drawRoundedRect(QRectF(rect()), 6, 6);
    }
    const double size = fontInfo().pixelSize();
    const double box = size * 1.5;
    // The symbol box is 1.5 times the font's pixel size, 2 pixels from the left and centred
    // vertically: a 19.5 box at 13 pixels.
    const QRectF symbol(2, (height() - box) / 2, box, box);
    CardSymbols::paint(p, m_symbol, symbol, size, ink);
    p.setPen(ink);
    // The label runs from 8 pixels past the symbol to 24 pixels short of the right edge, clear of
    // the chevron.
    const QRect label = rect().adjusted(int(symbol.right()) + 8, 0, -24, 0);
    p.drawText(label, Qt::AlignLeft | Qt::AlignVCenter, text());
    const double small = size * 0.85;
    // The chevron is 0.85 of the font size, 4 pixels from the right edge, in the tertiary colour.
    CardSymbols::paint(p, QStringLiteral("chevron.right"),
        QRectF(width() - small - 4, (height() - small) / 2, small, small), small, SettingsForm::tertiary(palette()),
        600);
}

void SettingsActionRow::enterEvent(QEnterEvent *event)
{
    m_hover = true;
    update();
    QAbstractButton::enterEvent(event);
}

void SettingsActionRow::leaveEvent(QEvent *event)
{
    m_hover = false;
    update();
    QAbstractButton::leaveEvent(event);
}
