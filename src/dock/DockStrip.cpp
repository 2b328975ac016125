/*
 * Draws the strip: a glass capsule holding a status light and five round buttons, laid out along
 * or across the screen edge. render reads the agent rules and the ask phase every second and on
 * each dock input change. It sets the light's colour and pulse, the tooltips, the button symbols,
 * and which drawer button shows as on. The buttons toggle the dock's drawers or arm and finish the
 * question, and the "…" button builds a menu from DockMenu's entries. One event filter on the
 * strip and every child turns a left press moved past dragThreshold into Dock drag calls.
 */
#include "dock/DockStrip.h"

#include "call/Recap.h"
#include "core/AgentWatch.h"
#include "core/IsoTime.h"
#include "dock/Dock.h"
#include "dock/DockHost.h"
#include "dock/DockMenu.h"
#include "dock/DockSymbols.h"
#include "dock/StatusLight.h"
#include "notebook/CardGlass.h"
#include "platform/BlurBehind.h"

#include <QLineF>
#include <QMenu>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QStyle>
#include <QWidgetAction>

namespace {

const QColor redDark(255, 69, 58);
const QColor redLight(224, 53, 47);
const QColor greenDark(48, 209, 88);
const QColor greenLight(30, 158, 70);
const QColor orange(255, 159, 10);

QColor accent(bool dark)
{
    return dark ? QColor(10, 132, 255) : QColor(0, 122, 255);
}

CardGlass capsuleGlass(const QRectF &rect, bool dark)
{
    CardGlass glass;
    // The radius is half the shorter side, so the ends are full half circles: a 42 x 196 rectangle
    // gets radius 21.
    const double radius = std::min(rect.width(), rect.height()) / 2;
    glass.shape.addRoundedRect(rect, radius, radius);
    glass.dim = dark ? 0.92 : 0.82;
    glass.shadeWhite = dark ? 0.18 : 0.97;
    glass.tintStrength = 0.22;
    glass.material = QStringLiteral("glass");
    glass.dark = dark;
    // The glass is drawn over a blur only when BlurBehind offers one.
    glass.overBlur = BlurBehind::offered();
    return glass;
}

// The menu's colours in the strip's look: a light menu under a light strip, a dark one under a dark strip.
QPalette menuPalette(bool dark)
{
    const QColor ground = dark ? QColor(0x2a, 0x2a, 0x2d) : QColor(0xf6, 0xf6, 0xf6);
    const QColor text = dark ? QColor(0xf2, 0xf2, 0xf2) : QColor(0x1d, 0x1d, 0x1f);
    const QColor muted = dark ? QColor(0x8e, 0x8e, 0x93) : QColor(0x6e, 0x6e, 0x73);
    QPalette p(ground, ground);
    for (const QPalette::ColorRole role : { QPalette::Window, QPalette::Base, QPalette::Button })
        p.setColor(role, ground);
    for (const QPalette::ColorRole role : { QPalette::WindowText, QPalette::Text, QPalette::ButtonText })
        p.setColor(role, text);
    p.setColor(QPalette::Highlight, accent(dark));
    p.setColor(QPalette::HighlightedText, Qt::white);
    // The disabled text colour is the muted one, which MenuHeader paints its title in.
    for (const QPalette::ColorRole role : { QPalette::WindowText, QPalette::Text, QPalette::ButtonText })
        p.setColor(QPalette::Disabled, role, muted);
    return p;
}

// The program's name atop the menu: one plain line in the muted colour, at the entries' inset. It paints itself,
// as the style would etch the text of a disabled label.
class MenuHeader : public QWidget
{
public:
    MenuHeader(const QString &title, QMenu *menu)
        : QWidget(menu)
        , m_title(title)
        , m_inset(menu->style()->pixelMetric(QStyle::PM_SmallIconSize, nullptr, menu) + 12)
    {
        setObjectName(QStringLiteral("menu-header"));
        setFont(menu->font());
        setPalette(menu->palette());
    }

    QSize sizeHint() const override
    {
        const QFontMetrics metrics(font());
        // The width adds 12 pixels of room after the text; the height adds 8 to one line.
        return { m_inset + metrics.horizontalAdvance(m_title) + 12, metrics.height() + 8 };
    }

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter p(this);
        p.setPen(palette().color(QPalette::Disabled, QPalette::Text));
        p.drawText(rect().adjusted(m_inset, 0, 0, 0), Qt::AlignLeft | Qt::AlignVCenter, m_title);
    }

private:
    QString m_title;
    int m_inset;
};

QWidgetAction *header(const QString &title, QMenu *menu)
{
    auto *action = new QWidgetAction(menu);
    action->setDefaultWidget(new MenuHeader(title, menu));
    // A disabled header cannot be hovered or triggered, so it never highlights or closes the menu.
    action->setEnabled(false);
    return action;
}

// The menu for the entries; its actions call the host.
void fill(QMenu *menu, DockHost &host, const QList<DockMenu::Entry> &list, const QPalette &palette)
{
    using Kind = DockMenu::Entry::Kind;
    // A menu is a window of its own: it takes no colours from the strip unless given them.
    menu->setPalette(palette);
    for (const DockMenu::Entry &entry : list) {
        switch (entry.kind) {
        case Kind::text:
            menu->addAction(header(entry.title, menu));
            break;
        case Kind::separator:
            menu->addSeparator();
            break;
        case Kind::action: {
            const DockMenu::Command command = entry.command;
            // The command is copied into the lambda, while the host is held by reference and must
            // outlive the menu. The connection's context is the menu, so it ends when the menu is
            // deleted.
            QObject::connect(menu->addAction(entry.title), &QAction::triggered, menu,
                [&host, command] { DockMenu::run(host, command); });
            break;
        }
        case Kind::submenu:
            // Each submenu is its own window too, so the same palette is passed down recursively.
            fill(menu->addMenu(entry.title), host, entry.children, palette);
            break;
        }
    }
}

} // namespace

// StripButton

StripButton::StripButton(QWidget *parent)
    : QAbstractButton(parent)
{
    setFocusPolicy(Qt::NoFocus);
    setCursor(Qt::ArrowCursor);
}

void StripButton::setSymbol(const QString &symbol, const QColor &color)
{
    // setSymbol clears any label and setLabel clears any symbol, so a button shows one or the
    // other. The early return skips only a repeat of the same state.
    if (m_symbol == symbol && m_color == color && text().isEmpty())
        return;
    m_symbol = symbol;
    m_color = color;
    setText(QString());
    update();
}

void StripButton::setLabel(const QString &label, const QColor &color)
{
    if (text() == label && m_color == color && m_symbol.isEmpty())
        return;
    m_symbol.clear();
    m_color = color;
    setText(label);
    update();
}

void StripButton::setOn(bool on)
{
    if (m_on == on)
        return;
    m_on = on;
    update();
}

void StripButton::setDark(bool dark)
{
    if (m_dark == dark)
        return;
    m_dark = dark;
    update();
}

void StripButton::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const QRectF box(rect());
    const QColor primary = m_dark ? QColor(255, 255, 255) : QColor(0, 0, 0);
    if (m_on || isDown()) {
        QColor circle = primary;
        // An on button gets a 0.14 circle; a pressed off button gets a lighter 0.08 one. A radius
        // of 15 fills the 30 pixel button.
        circle.setAlphaF(isDown() && !m_on ? 0.08f : 0.14f);
        p.setPen(Qt::NoPen);
        p.setBrush(circle);
        p.drawEllipse(box.center(), 15, 15);
    }
    if (!m_symbol.isEmpty()) {
        // Only the ellipsis is drawn at weight 600; every other symbol uses 400.
        const bool heavy = m_symbol == QLatin1String("ellipsis");
        DockSymbols::paint(p, m_symbol, box, 16, m_color, heavy ? 600 : 400);
        return;
    }
    QFont font = this->font();
    font.setPixelSize(12);
    font.setWeight(QFont::DemiBold);
    font.setStyleHint(QFont::SansSerif);
    p.setFont(font);
    p.setPen(m_color);
    p.drawText(box, Qt::AlignCenter, text());
}

// DockStrip

DockStrip::DockStrip(Dock &dock, DockHost &host, QWidget *parent)
    : QWidget(parent)
    , m_dock(dock)
    , m_host(host)
    , m_light(new StatusLight(this))
    , m_mic(new StripButton(this))
    , m_transcript(new StripButton(this))
    , m_recap(new StripButton(this))
    , m_cards(new StripButton(this))
    , m_menu(new StripButton(this))
{
    setAttribute(Qt::WA_TranslucentBackground);
    connect(m_mic, &QAbstractButton::clicked, this, &DockStrip::micClicked);
    connect(m_transcript, &QAbstractButton::clicked, this, [this] { m_dock.toggle(Dock::Drawer::transcript); });
    connect(m_recap, &QAbstractButton::clicked, this, [this] { m_dock.toggle(Dock::Drawer::recap); });
    connect(m_cards, &QAbstractButton::clicked, this, [this] { m_dock.toggle(Dock::Drawer::cards); });
    connect(m_menu, &QAbstractButton::clicked, this, &DockStrip::showMenu);
    m_menu->setToolTip(QStringLiteral("Settings, feedback and more"));
    m_transcript->setToolTip(QStringLiteral("Show what was said in the last 5 minutes"));
    m_transcript->setAccessibleName(m_transcript->toolTip());
    m_cards->setToolTip(QStringLiteral("Show this call's cards"));
    m_cards->setAccessibleName(m_cards->toolTip());
    installEventFilter(this);
    for (QWidget *child :
        { static_cast<QWidget *>(m_light), static_cast<QWidget *>(m_mic), static_cast<QWidget *>(m_transcript),
            static_cast<QWidget *>(m_recap), static_cast<QWidget *>(m_cards), static_cast<QWidget *>(m_menu) })
        child->installEventFilter(this);
    connect(&m_dock, &Dock::inputsChanged, this, &DockStrip::refresh);
    m_tick.setInterval(1000);
    connect(&m_tick, &QTimer::timeout, this, &DockStrip::refresh);
    m_tick.start();
    resize(DockGeometry::panelSize(m_dock.edge()));
    refresh();
}

QRect DockStrip::capsule() const
{
    return rect().marginsRemoved(DockGeometry::panelMargins(m_dock.edge()));
}

QPainterPath DockStrip::glassShape(const QSize &size, DockGeometry::Edge edge)
{
    // The outline depends only on the rectangle, so the dark flag passed here makes no difference
    // to the shape.
    return capsuleGlass(QRectF(QRect(QPoint(), size).marginsRemoved(DockGeometry::panelMargins(edge))), true).shape;
}

void DockStrip::setDark(bool dark)
{
    if (m_dark == dark)
        return;
    m_dark = dark;
    for (StripButton *button : { m_mic, m_transcript, m_recap, m_cards, m_menu })
        button->setDark(dark);
    refresh();
    update();
}

QColor DockStrip::primary() const
{
    return m_dark ? QColor(255, 255, 255, 235) : QColor(0, 0, 0, 217);
}

QString DockStrip::statusText(
    const std::optional<QString> &problem, const std::optional<QString> &work, const QString &idle)
{
    // A problem wins over work, and work over the idle line: with both a problem and work, only
    // the problem follows the prefix.
    return QStringLiteral("Mellowin: ") + (problem ? *problem : work ? *work : idle);
}

QString DockStrip::helpText(const QString &status)
{
    static const QStringList closers { QStringLiteral("."), QStringLiteral("…"), QStringLiteral("!"),
        QStringLiteral("?") };
    bool closed = false;
    // A status already ending in a stop is followed by a space, and any other by ". ". For
    // example, "Working…" becomes "Working… Drag here to move the strip." and "Idle" becomes
    // "Idle. Drag here to move the strip."
    for (const QString &closer : closers)
        closed = closed || status.endsWith(closer);
    return status + (closed ? QStringLiteral(" ") : QStringLiteral(". "))
        + QStringLiteral("Drag here to move the strip.");
}

DockStrip::Light DockStrip::light(bool problem, bool work, bool dark)
{
    // Red for a problem, the accent colour pulsing for work, and green otherwise; only work
    // pulses.
    if (problem)
        return { dark ? redDark : redLight, false };
    if (work)
        return { accent(dark), true };
    return { dark ? greenDark : greenLight, false };
}

void DockStrip::refresh()
{
    render(IsoTime::now());
}

void DockStrip::render(double now)
{
    const AgentInputs in = agentInputs(m_host, m_dock, now);
    const auto work = AgentRules::work(in, now);
    const auto idle = AgentRules::idle(in, now);
    const auto problem = AgentRules::problem(in, now);
    m_phase = m_host.askPhase();

    const Light lightState = light(problem.has_value(), work.has_value(), m_dark);
    m_light->set(lightState.color, lightState.pulsing, m_dark);
    const QString status = statusText(problem, work, idle.line);
    m_light->setToolTip(helpText(status));
    // The strip repeats the light's tooltip, so hovering anywhere on the capsule shows the status.
    setToolTip(m_light->toolTip());

    switch (m_phase) {
    case AskPhase::recording:
        m_mic->setSymbol(QStringLiteral("mic.fill"), m_dark ? redDark : redLight);
        m_mic->setOn(true);
        m_mic->setToolTip(QStringLiteral("Send your question (Return)"));
        break;
    case AskPhase::starting:
        m_mic->setSymbol(QStringLiteral("mic.fill"), orange);
        m_mic->setOn(false);
        m_mic->setToolTip(QStringLiteral("Opening the microphone…"));
        break;
    // Every other phase shows the plain microphone, not on.
    default:
        m_mic->setSymbol(QStringLiteral("mic"), primary());
        m_mic->setOn(false);
        m_mic->setToolTip(QStringLiteral("Ask Mellowin: mutes Quarn and listens to you (Ctrl+Alt+Return)"));
        break;
    }
    m_mic->setAccessibleName(m_mic->toolTip());

    const std::optional<Dock::Drawer> drawer = m_dock.drawer();
    m_transcript->setSymbol(QStringLiteral("text.bubble"), primary());
    m_transcript->setOn(drawer == Dock::Drawer::transcript);
    // Without a recap, the recap button keeps whatever label and tooltip it last had.
    if (Recap *recap = m_host.recap()) {
        m_recap->setLabel(recap->label(), primary());
        m_recap->setToolTip(QStringLiteral("Recap the last ") + recap->span());
    }
    m_recap->setOn(drawer == Dock::Drawer::recap);
    m_cards->setSymbol(QStringLiteral("rectangle.stack"), primary());
    m_cards->setOn(drawer == Dock::Drawer::cards);
    m_menu->setSymbol(QStringLiteral("ellipsis"), primary());

    // An edge change alters the panel size, and the resize lays out through resizeEvent; otherwise
    // the layout is done here, so each render lays out once.
    const QSize wanted = DockGeometry::panelSize(m_dock.edge());
    if (size() != wanted)
        resize(wanted);
    else
        layoutItems();
}

void DockStrip::micClicked()
{
    // The phase as it was last rendered decides, as the button showed it.
    if (m_phase == AskPhase::recording)
        m_host.askFinish();
    else
        m_host.askArm();
    // Rendering at once shows the new phase without waiting for the next tick.
    refresh();
}

QMenu *DockStrip::makeMenu(bool hasAgent, bool running)
{
    auto *menu = new QMenu(this);
    fill(menu, m_host, DockMenu::entries(hasAgent, running), menuPalette(m_dark));
    return menu;
}

void DockStrip::showMenu()
{
    const AgentWatch *watch = m_host.agentWatch();
    // A null watch counts as no agent and not running.
    const bool hasAgent = watch && watch->info().has_value();
    const bool running = watch && watch->running();
    QMenu *menu = makeMenu(hasAgent, running);
    // Each click builds a fresh menu, so the Developer entries follow the agent's state at that
    // moment.
    menu->setAttribute(Qt::WA_DeleteOnClose);
    const QRect button(m_menu->mapToGlobal(QPoint(0, 0)), m_menu->size());
    // Beside the strip, away from the screen edge it is docked to.
    QPoint at;
    switch (m_dock.edge()) {
    case Dock::Edge::right:
        // On the right edge the menu's right side meets the button's left; on the bottom its
        // bottom meets the button's top. Both use the menu's size hint before it is shown.
        at = QPoint(button.left() - menu->sizeHint().width(), button.top());
        break;
    case Dock::Edge::left:
        at = QPoint(button.right(), button.top());
        break;
    case Dock::Edge::top:
        at = QPoint(button.left(), button.bottom());
        break;
    case Dock::Edge::bottom:
        at = QPoint(button.left(), button.top() - menu->sizeHint().height());
        break;
    }
    menu->popup(at);
}

void DockStrip::layoutItems()
{
    const QRect box = capsule();
    const bool vertical = m_dock.vertical();
    QList<QWidget *> items { m_light, m_mic, m_transcript, m_recap, m_cards, m_menu };
    const QSize lightSize = vertical ? QSize(30, 20) : QSize(20, 30);
    // The run is the light plus five 30 pixel buttons and five 1 pixel gaps: with a vertical 20
    // pixel light, 20 + 150 + 5 = 175. In a capsule 196 long it starts (196 - 175) / 2 = 10 in.
    int total = (vertical ? lightSize.height() : lightSize.width()) + 5 * 30 + 5 * 1;
    int pos = (vertical ? box.y() + (box.height() - total) / 2 : box.x() + (box.width() - total) / 2);
    for (QWidget *item : items) {
        // The light is 30 x 20 on a vertical strip and 20 x 30 on a horizontal one; buttons are
        // always 30 x 30.
        const QSize s = item == m_light ? lightSize : QSize(30, 30);
        if (vertical) {
            item->setGeometry(box.x() + (box.width() - s.width()) / 2, pos, s.width(), s.height());
            pos += s.height() + 1;
        } else {
            item->setGeometry(pos, box.y() + (box.height() - s.height()) / 2, s.width(), s.height());
            pos += s.width() + 1;
        }
    }
}

void DockStrip::resizeEvent(QResizeEvent *event)
{
    QWidget::resizeEvent(event);
    // Every resize lays the items out again inside the new capsule.
    layoutItems();
}

void DockStrip::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    const CardGlass glass = capsuleGlass(QRectF(capsule()), m_dark);
    glass.paintBelow(p);
    glass.paintAbove(p);
}

bool DockStrip::eventFilter(QObject *watched, QEvent *event)
{
    switch (event->type()) {
    case QEvent::MouseButtonPress: {
        auto *mouse = static_cast<QMouseEvent *>(event);
        if (mouse->button() == Qt::LeftButton) {
            // Only a left press starts tracking, and it clears any earlier drag state.
            m_press = mouse->globalPosition().toPoint();
            m_dragging = false;
        }
        break;
    }
    case QEvent::MouseMove: {
        auto *mouse = static_cast<QMouseEvent *>(event);
        if (!m_press || !(mouse->buttons() & Qt::LeftButton))
            break;
        const QPoint at = mouse->globalPosition().toPoint();
        // Below the threshold the move passes on, so a slightly shaky click still clicks.
        if (!m_dragging && QLineF(at, *m_press).length() < dragThreshold)
            break;
        if (!m_dragging) {
            m_dragging = true;
            // The press becomes a drag: the button under it must not click on release.
            if (auto *button = qobject_cast<QAbstractButton *>(watched))
                button->setDown(false);
            // The first call gives the press point, so the dock measures the drag from where it
            // began.
            m_dock.dragChanged(*m_press);
        }
        m_dock.dragChanged(at);
        // Moves during a drag are consumed, so the buttons under the pointer do not react to them.
        return true;
    }
    case QEvent::MouseButtonRelease: {
        auto *mouse = static_cast<QMouseEvent *>(event);
        if (mouse->button() != Qt::LeftButton)
            break;
        const bool dragged = m_dragging;
        m_press.reset();
        m_dragging = false;
        if (dragged) {
            m_dock.dragEnded();
            // The release after a drag is consumed; together with setDown(false), this keeps the
            // button from clicking.
            return true;
        }
        break;
    }
    default:
        break;
    }
    return QWidget::eventFilter(watched, event);
}
