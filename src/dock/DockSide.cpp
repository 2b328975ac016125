/*
 * Chooses what the side panel shows, builds it inside a Bubble, and reports its size so the dock
 * can size and place the panel. render recomputes the problem and the choice on every tick and
 * input change. It rebuilds only when the content kind, the shown problem, the dictation flag or
 * the edge differs; otherwise it lets an ask bubble or transcript peek repaint in place. rebuild
 * deletes the old view and makes the new one. report then fits it at the origin, emits
 * glassChanged, and emits resized on a real size change.
 */
#include "dock/DockSide.h"

#include "core/IsoTime.h"
#include "dock/AskBubble.h"
#include "dock/Bubble.h"
#include "dock/CardList.h"
#include "dock/DockHost.h"
#include "dock/RecapPeek.h"
#include "dock/TranscriptPeek.h"

#include <QEvent>
#include <QHBoxLayout>
#include <QLabel>
#include <QVBoxLayout>

namespace {

// The problem bubble's content: the text, a close button and, for the ask's own speech-input problem, the
// way to the voice step of setup.
QWidget *problemContent(const QString &text, bool dictation, bool dark, Dock &dock, DockHost &host)
{
    auto *content = new QWidget;
    auto *layout = new QVBoxLayout(content);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(10);
    auto *row = new QHBoxLayout;
    row->setSpacing(8);
    auto *label = new QLabel(content);
    label->setObjectName(QStringLiteral("problem"));
    label->setTextFormat(Qt::PlainText);
    label->setText(text);
    label->setWordWrap(true);
    QFont font = label->font();
    font.setPixelSize(13);
    label->setFont(font);
    QPalette palette = label->palette();
    palette.setColor(QPalette::WindowText, Bubble::primary(dark));
    label->setPalette(palette);
    row->addWidget(label, 1, Qt::AlignTop);
    // The text is captured by value, so closing marks exactly this problem as dismissed, which
    // choose later compares against.
    row->addWidget(new DismissButton(
                       dark, [&dock, text] { dock.dismissProblem(text); }, content),
        0, Qt::AlignTop);
    layout->addLayout(row);
    if (dictation) {
        auto *buttons = new QHBoxLayout;
        buttons->addStretch();
        auto *open = new BubbleButton(
            QStringLiteral("Open Voice Setup"), dark,
            [&host] {
                // No system settings pane here: the setup window's voice step is where speech input is set up.
                host.showSetup(QStringLiteral("voice"));
                // Setup opens first, then the question is dismissed.
                host.askDismiss();
            },
            content);
        open->setObjectName(QStringLiteral("dictation"));
        buttons->addWidget(open);
        layout->addLayout(buttons);
    }
    return content;
}

} // namespace

DockSide::DockSide(Dock &dock, DockHost &host, QWidget *parent)
    : QWidget(parent)
    , m_dock(dock)
    , m_host(host)
{
    setAttribute(Qt::WA_TranslucentBackground);
    connect(&m_dock, &Dock::inputsChanged, this, &DockSide::refresh);
    m_tick.setInterval(1000);
    connect(&m_tick, &QTimer::timeout, this, &DockSide::refresh);
    m_tick.start();
}

void DockSide::setDark(bool dark)
{
    // The widgets take the dark flag when built, so a change rebuilds the same content in the new
    // colours.
    if (m_dark == dark)
        return;
    m_dark = dark;
    rebuild(m_content);
}

DockSide::Content DockSide::choose(std::optional<Dock::Drawer> drawer, AskPhase phase,
    const std::optional<QString> &problem, const std::optional<QString> &dismissed)
{
    if (drawer) {
        switch (*drawer) {
        case Dock::Drawer::transcript:
            return Content::transcript;
        case Dock::Drawer::recap:
            return Content::recap;
        case Dock::Drawer::cards:
            return Content::cards;
        }
    }
    // A question starting or recording hides a problem. For example, no drawer, phase recording
    // and a problem present gives Content::ask.
    if (phase == AskPhase::recording || phase == AskPhase::starting)
        return Content::ask;
    // Only the exact dismissed text stays hidden: with "A" dismissed, a new problem "B" shows
    // again.
    if (problem && problem != dismissed)
        return Content::problem;
    return Content::none;
}

void DockSide::refresh()
{
    render(IsoTime::now());
}

void DockSide::render(double now)
{
    const AgentInputs in = agentInputs(m_host, m_dock, now);
    const std::optional<QString> problem = AgentRules::problem(in, now);
    const Content next = choose(m_dock.drawer(), m_host.askPhase(), problem, m_dock.dismissedProblem());
    // m_problem is kept only while the problem bubble is chosen, so a problem text changing behind
    // a drawer causes no rebuild.
    const std::optional<QString> shownProblem = next == Content::problem ? problem : std::nullopt;
    // The voice-setup button appears only when the shown problem is the question's own and it
    // needs dictation.
    const bool dictation = next == Content::problem && m_host.askNeedsDictation() && m_host.askProblem() == problem;
    const Dock::Edge edge = m_dock.edge();
    if (next != m_content || shownProblem != m_problem || dictation != m_dictation || edge != m_edge) {
        m_problem = shownProblem;
        m_dictation = dictation;
        m_edge = edge;
        rebuild(next);
    } else if (auto *bubble = qobject_cast<Bubble *>(m_view.data())) {
        if (auto *ask = qobject_cast<AskBubble *>(bubble->content()))
            ask->render();
        else if (auto *peek = qobject_cast<TranscriptPeek *>(bubble->content()))
            peek->render(now);
    }
}

void DockSide::rebuild(Content content)
{
    m_content = content;
    // m_view is a QPointer, so it reads null if the view is already gone and after this delete.
    if (m_view)
        delete m_view;
    QWidget *inner = nullptr;
    int width = 0;
    std::optional<int> height;
    switch (content) {
    case Content::none:
        break;
    case Content::transcript:
        inner = new TranscriptPeek(m_host, m_dark);
        width = 356;
        // Only the transcript gets a fixed height; every other content passes none.
        height = 416;
        break;
    case Content::recap:
        // Without a recap nothing is built, but m_content stays recap, so the side reports 0 x 0
        // until the choice changes.
        if (Recap *recap = m_host.recap()) {
            inner = new RecapPeek(*recap, m_dark, [this] { m_dock.setDrawer(std::nullopt); });
            width = 316;
        }
        break;
    case Content::cards:
        inner = new CardList(m_host, m_dark);
        width = 316;
        break;
    case Content::ask:
        inner = new AskBubble(m_host, m_dark);
        width = 276;
        break;
    case Content::problem:
        inner = problemContent(m_problem.value_or(QString()), m_dictation, m_dark, m_dock, m_host);
        width = 256;
        break;
    }
    if (inner) {
        auto *bubble = new Bubble(width, height, inner, m_dark, m_edge, this);
        bubble->installEventFilter(this);
        m_view = bubble;
        bubble->show();
    }
    // Also runs for Content::none, so an empty side reports 0 x 0 and its glass clears.
    report();
}

bool DockSide::eventFilter(QObject *watched, QEvent *event)
{
    // A bubble that changes size after being built, for example as its text grows, is reported
    // again.
    if (watched == m_view && event->type() == QEvent::Resize)
        report();
    return QWidget::eventFilter(watched, event);
}

QSize DockSide::sizeHint() const
{
    return m_view ? m_view->sizeHint() : QSize(0, 0);
}

QPainterPath DockSide::glassShape() const
{
    const auto *bubble = qobject_cast<const Bubble *>(m_view.data());
    return bubble ? bubble->glassShape().translated(bubble->pos()) : QPainterPath();
}

void DockSide::report()
{
    const QSize size = m_view ? m_view->sizeHint() : QSize(0, 0);
    // The view sits at the origin at its hinted size, so the panel size and the glass outline
    // match it.
    if (m_view && m_view->geometry() != QRect(QPoint(), size))
        m_view->setGeometry(QRect(QPoint(), size));
    emit glassChanged();
    // glassChanged always fires because the content may have changed at the same size; resized
    // fires only on a real change.
    if (size == m_reported)
        return;
    m_reported = size;
    emit resized(size);
}
