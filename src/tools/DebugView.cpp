/*
 * A scrolling panel of labelled Run rows that drive demos through a DebugHost. Its rows post
 * sample and derived notes to the notebook log, toggle a status line and a problem bubble, and
 * force agent boot stages. actionRow() builds each row, and section() groups the rows under
 * "Cards" and "Agent status". Records go through write(), which posts them via DebugRecords and
 * then shows the dock. refresh() rewrites the two toggle titles and the log path; it runs once at
 * construction and again whenever the log's status or call changes.
 */
#include "tools/DebugView.h"

#include "core/AgentWatch.h"
#include "core/IsoTime.h"
#include "core/MellowinHome.h"
#include "core/Theme.h"
#include "notebook/CardButton.h"
#include "notebook/NotebookLog.h"
#include "tools/DebugHost.h"
#include "tools/DebugRecords.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPainterPath>
#include <QRandomGenerator>
#include <QTimer>
#include <QVBoxLayout>

namespace {
// Sizes in pixels, as everywhere in the program: a point size grows with the screen's dots per inch.
QFont sized(int pixels, QFont::Weight weight = QFont::Normal)
{
    QFont f;
    f.setPixelSize(pixels);
    f.setWeight(weight);
    return f;
}

QLabel *label(const QString &text, const QFont &font, const QColor &color)
{
    auto *l = new QLabel(text);
    // Plain text, so titles that look like markup show exactly as typed.
    l->setTextFormat(Qt::PlainText);
    // Long texts wrap within the window's width rather than widen it.
    l->setWordWrap(true);
    l->setFont(font);
    QPalette p = l->palette();
    // The text colour is set on the label's own copy of its palette, in the WindowText role.
    p.setColor(QPalette::WindowText, color);
    l->setPalette(p);
    return l;
}

// One row's rounded plate.
class RowPlate : public QWidget
{
protected:
    // Fills the row with a bg2 plate rounded 8 pixels at the corners, antialiased; the row's
    // children draw over it.
    void paintEvent(QPaintEvent *) override
    {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        QPainterPath plate;
        plate.addRoundedRect(QRectF(rect()), 8, 8);
        painter.fillPath(plate, Theme::bg2);
    }
};

// The toggle rows' titles come in pairs. refresh() picks one of each pair by the current state,
// and the first of each is the row's initial title.
const QString researching = QStringLiteral("Agent starts researching");
const QString stopResearching = QStringLiteral("Agent stops researching");
const QString goesWrong = QStringLiteral("Something goes wrong");
const QString clearProblem = QStringLiteral("Clear the problem");
}

DebugView::DebugView(DebugHost *host, QWidget *parent)
    : QScrollArea(parent)
    , m_host(host)
{
    // The content follows the viewport's width and only vertical scrolling is offered, so
    // word-wrapped labels wrap rather than widen the view.
    setWidgetResizable(true);
    setFrameShape(QFrame::NoFrame);
    setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setMinimumSize(380, 400);
    QPalette p = palette();
    p.setColor(QPalette::Window, Theme::bg1);
    setPalette(p);
    setBackgroundRole(QPalette::Window);

    // The rows' lambdas capture these two pointers as fetched here, rather than asking the host
    // again on each click.
    NotebookLog *log = m_host->notebookLog();
    AgentWatch *watch = m_host->agentWatch();
    QList<QWidget *> cards;
    cards << actionRow(QStringLiteral("Open the Card Tuner"),
        QStringLiteral("Every kind of card, and sliders for how they look"), [this] { m_host->showCardTuner(); });
    const QList<QJsonObject> samples = DebugRecords::samples();
    // sample(n) makes the click action for the n-th sample, counting from 1. It copies that
    // sample's fields into the lambda, so each click posts them through note().
    auto sample = [this, samples](int n) { return [this, fields = samples.at(n - 1)] { note(fields); }; };
    cards << actionRow(QStringLiteral("A plain card"), QStringLiteral("Just a title; fades after 30 s"), sample(1));
    cards << actionRow(
        QStringLiteral("A card with more"), QStringLiteral("A key fact, a link and a copy action"), sample(2));
    cards << actionRow(QStringLiteral("A card with something to do"),
        QStringLiteral("An action Mellowin carries out when clicked"), sample(3));
    cards << actionRow(QStringLiteral("A long card"), QStringLiteral("A table and a list in the body"), sample(4));
    cards << actionRow(QStringLiteral("A serious issue"), QStringLiteral("Red, stays until acknowledged"), sample(5));
    cards << actionRow(QStringLiteral("A running note"),
        QStringLiteral("State the agent keeps up to date: whole, stays, pinned by the agent"), sample(6));
    cards << actionRow(
        QStringLiteral("Revise the running note"), QStringLiteral("Rewritten in place; the border glows"), [this, log] {
            // A random goal line from 0-2 on each click; nothing is written when no running note
            // exists.
            if (const auto record = DebugRecords::revision(log->notes(), int(QRandomGenerator::global()->bounded(3))))
                write(*record);
        });
    cards << actionRow(
        QStringLiteral("An options list"), QStringLiteral("What the room is weighing, revised as it goes"), sample(7));
    cards << actionRow(
        QStringLiteral("Choose an option"), QStringLiteral("The first option ticked, the rest dropped"), [this, log] {
            // Nothing is written when no note has options.
            if (const auto record = DebugRecords::choice(log->notes()))
                write(*record);
        });
    cards << actionRow(
        QStringLiteral("A burst of five"), QStringLiteral("More than the three that show at once"), [this] {
            // Schedules five writes 600 ms apart, at 0, 600, 1200, 1800 and 2400 ms. The timers
            // take this view as context, so writes still pending when the view is destroyed never
            // run.
            for (int i = 0; i < DebugRecords::burstSize; ++i)
                QTimer::singleShot(i * DebugRecords::burstStepMs, this, [this, i] { write(DebugRecords::burst(i)); });
        });
    cards << actionRow(
        researching, QStringLiteral("The dots on the strip move; hover them for the line"),
        [this, log] { write(DebugRecords::statusToggle(log->status().has_value())); }, &m_statusTitle);
    cards << actionRow(
        goesWrong, QStringLiteral("A bubble beside the strip"),
        [this] {
            // The problem lives on the host, so it is toggled there and refresh() is called by
            // hand; no log signal reports this change.
            m_host->setDemoProblem(
                m_host->demoProblem() ? std::nullopt : std::optional<QString>(DebugRecords::problemText()));
            refresh();
        },
        &m_problemTitle);
    cards << actionRow(QStringLiteral("You read the last card out"),
        QStringLiteral("As if its title had just been said on the call: 👍"), [this, log] {
            if (const auto line = DebugRecords::readOut(log->notes()))
                m_host->heard(*line);
        });
    cards << actionRow(QStringLiteral("Clear the call's cards"),
        QStringLiteral("Takes every card off the screen and out of the list"), [log] {
            // The clear record is appended directly rather than through post(), so a log following
            // no call is not pointed at the demo call first.
            log->append({ { QLatin1String("type"), QStringLiteral("clear") } }, IsoTime::now());
        });
    QFont mono(QStringLiteral("monospace"));
    mono.setStyleHint(QFont::Monospace);
    mono.setPixelSize(10);
    m_path = label(QString(), mono, Theme::muted);
    // Selectable so the shown log path can be copied; refresh() fills in its text.
    m_path->setTextInteractionFlags(Qt::TextSelectableByMouse);
    cards << m_path;

    QList<QWidget *> status;
    // One row per boot step: its title is the step's second element, and its first element is the
    // phase staged with no detail.
    for (const auto &step : BootState::steps()) {
        const QString phase = step.first;
        status << actionRow(
            step.second, QStringLiteral("phase · ") + phase, [watch, phase] { watch->stage(phase, QString()); });
    }
    status << actionRow(QStringLiteral("Listening"), QStringLiteral("phase · listening"),
        [watch] { watch->stage(QStringLiteral("listening"), QString()); });
    status << actionRow(QStringLiteral("Wrapping up"), QStringLiteral("phase · wrapping_up"),
        [watch] { watch->stage(QStringLiteral("wrapping_up"), QStringLiteral("Updating your wiki")); });
    status << actionRow(QStringLiteral("Call captured"), QStringLiteral("phase · done"),
        [watch] { watch->stage(QStringLiteral("done"), QString()); });
    status << actionRow(QStringLiteral("Error"), QStringLiteral("phase · error"),
        [watch] { watch->stage(QStringLiteral("error"), QStringLiteral("Claude exited before joining the call.")); });
    // Idle clears the boot state instead of staging a phase.
    status << actionRow(
        QStringLiteral("Idle"), QStringLiteral("no status at all"), [watch] { watch->setBoot(std::nullopt); });
    status << actionRow(QStringLiteral("Send a test private ask"),
        QLatin1String("Appends a record to ") + MellowinHome::tilde(QStringLiteral("asks.ndjson"))
            + QLatin1String(", no microphone"),
        [this] { m_host->sendTestAsk(DebugRecords::testAsk()); });

    auto *content = new QWidget;
    content->setAutoFillBackground(false);
    auto *stack = new QVBoxLayout(content);
    stack->setContentsMargins(20, 20, 20, 20);
    stack->setSpacing(18);
    stack->addWidget(section(QStringLiteral("Cards"), cards));
    stack->addWidget(section(QStringLiteral("Agent status"), status));
    // The stretch keeps the sections at the top when the view is taller than its content.
    stack->addStretch();
    setWidget(content);
    // The viewport paints the same bg1 palette, so the space below the content matches the panel.
    viewport()->setAutoFillBackground(true);
    viewport()->setPalette(p);

    connect(log, &NotebookLog::statusChanged, this, &DebugView::refresh);
    connect(log, &NotebookLog::callChanged, this, &DebugView::refresh);
    refresh();
}

void DebugView::refresh()
{
    NotebookLog *log = m_host->notebookLog();
    m_statusTitle->setText(log->status() ? stopResearching : researching);
    m_problemTitle->setText(m_host->demoProblem() ? clearProblem : goesWrong);
    // With a followed call this shows calls/<call>/notebook.jsonl under the home folder, in tilde
    // form.
    m_path->setText(log->call()
            ? MellowinHome::tilde(QLatin1String("calls/") + *log->call() + QLatin1String("/notebook.jsonl"))
            : QStringLiteral("No log yet"));
}

void DebugView::write(const QJsonObject &record)
{
    // The post's result is ignored, and the dock is shown either way.
    DebugRecords::post(*m_host->notebookLog(), record, IsoTime::now());
    m_host->showDock();
}

void DebugView::note(const QJsonObject &fields)
{
    write(DebugRecords::note(fields));
}

QWidget *DebugView::actionRow(
    const QString &title, const QString &subtitle, std::function<void()> action, QLabel **titleLabel)
{
    // A rounded plate holding a medium-weight title over a muted subtitle, with a Run button on
    // the right that runs action. When titleLabel is given, it receives the title label so the
    // title can be changed later.
    auto *row = new RowPlate;
    auto *layout = new QHBoxLayout(row);
    layout->setContentsMargins(10, 6, 10, 6);
    layout->setSpacing(10);
    auto *texts = new QVBoxLayout;
    texts->setSpacing(2);
    QLabel *head = label(title, sized(12, QFont::Medium), Theme::text);
    texts->addWidget(head);
    texts->addWidget(label(subtitle, sized(11), Theme::muted));
    // The texts take the free width; at least 8 points stay between them and the button.
    layout->addLayout(texts, 1);
    layout->addSpacing(8);
    layout->addWidget(new CardButton(QStringLiteral("Run"), std::move(action)), 0, Qt::AlignVCenter);
    if (titleLabel)
        *titleLabel = head;
    return row;
}

QWidget *DebugView::section(const QString &title, const QList<QWidget *> &rows)
{
    // Stacks an uppercase, letter-spaced heading over the rows, 8 pixels apart, with no outer
    // margins.
    auto *box = new QWidget;
    auto *layout = new QVBoxLayout(box);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(8);
    QFont heading = sized(10, QFont::Bold);
    heading.setLetterSpacing(QFont::AbsoluteSpacing, 0.8);
    layout->addWidget(label(title.toUpper(), heading, Theme::muted));
    for (QWidget *row : rows)
        layout->addWidget(row);
    return box;
}
