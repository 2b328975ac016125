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

using namespace Qt::StringLiterals;

namespace {
QFont sized(double points, QFont::Weight weight = QFont::Normal)
{
    QFont f;
    f.setPointSizeF(points);
    f.setWeight(weight);
    return f;
}

QLabel *label(const QString &text, const QFont &font, const QColor &color)
{
    auto *l = new QLabel(text);
    l->setTextFormat(Qt::PlainText);
    // Long texts wrap within the window's width rather than widen it.
    l->setWordWrap(true);
    l->setFont(font);
    QPalette p = l->palette();
    p.setColor(QPalette::WindowText, color);
    l->setPalette(p);
    return l;
}

// One row's rounded plate.
class RowPlate : public QWidget
{
protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        QPainterPath plate;
        plate.addRoundedRect(QRectF(rect()), 8, 8);
        painter.fillPath(plate, Theme::bg2);
    }
};

const QString researching = u"Agent starts researching"_s;
const QString stopResearching = u"Agent stops researching"_s;
const QString goesWrong = u"Something goes wrong"_s;
const QString clearProblem = u"Clear the problem"_s;
}

DebugView::DebugView(DebugHost *host, QWidget *parent)
    : QScrollArea(parent)
    , m_host(host)
{
    setWidgetResizable(true);
    setFrameShape(QFrame::NoFrame);
    setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setMinimumSize(380, 400);
    QPalette p = palette();
    p.setColor(QPalette::Window, Theme::bg1);
    setPalette(p);
    setBackgroundRole(QPalette::Window);

    NotebookLog *log = m_host->notebookLog();
    AgentWatch *watch = m_host->agentWatch();
    QList<QWidget *> cards;
    cards << actionRow(u"Open the Card Tuner"_s, u"Every kind of card, and sliders for how they look"_s,
        [this] { m_host->showCardTuner(); });
    const QList<QJsonObject> samples = DebugRecords::samples();
    auto sample = [this, samples](int n) { return [this, fields = samples.at(n - 1)] { note(fields); }; };
    cards << actionRow(u"A plain card"_s, u"Just a title; fades after 30 s"_s, sample(1));
    cards << actionRow(u"A card with more"_s, u"A key fact, a link and a copy action"_s, sample(2));
    cards << actionRow(u"A card with something to do"_s, u"An action Mellowin carries out when clicked"_s, sample(3));
    cards << actionRow(u"A long card"_s, u"A table and a list in the body"_s, sample(4));
    cards << actionRow(u"A serious issue"_s, u"Red, stays until acknowledged"_s, sample(5));
    cards << actionRow(
        u"A running note"_s, u"State the agent keeps up to date: whole, stays, pinned by the agent"_s, sample(6));
    cards << actionRow(u"Revise the running note"_s, u"Rewritten in place; the border glows"_s, [this, log] {
        if (const auto record = DebugRecords::revision(log->notes(), int(QRandomGenerator::global()->bounded(3))))
            write(*record);
    });
    cards << actionRow(u"An options list"_s, u"What the room is weighing, revised as it goes"_s, sample(7));
    cards << actionRow(u"Choose an option"_s, u"The first option ticked, the rest dropped"_s, [this, log] {
        if (const auto record = DebugRecords::choice(log->notes()))
            write(*record);
    });
    cards << actionRow(u"A burst of five"_s, u"More than the three that show at once"_s, [this] {
        for (int i = 0; i < DebugRecords::burstSize; ++i)
            QTimer::singleShot(i * DebugRecords::burstStepMs, this, [this, i] { write(DebugRecords::burst(i)); });
    });
    cards << actionRow(
        researching, u"The dots on the strip move; hover them for the line"_s,
        [this, log] { write(DebugRecords::statusToggle(log->status().has_value())); }, &m_statusTitle);
    cards << actionRow(
        goesWrong, u"A bubble beside the strip"_s,
        [this] {
            m_host->setDemoProblem(
                m_host->demoProblem() ? std::nullopt : std::optional<QString>(DebugRecords::problemText()));
            refresh();
        },
        &m_problemTitle);
    cards << actionRow(
        u"You read the last card out"_s, u"As if its title had just been said on the call: 👍"_s, [this, log] {
            if (const auto line = DebugRecords::readOut(log->notes()))
                m_host->heard(*line);
        });
    cards << actionRow(u"Clear the call's cards"_s, u"Takes every card off the screen and out of the list"_s, [log] {
        log->append({ { "type"_L1, u"clear"_s } }, IsoTime::now());
    });
    QFont mono(u"monospace"_s);
    mono.setStyleHint(QFont::Monospace);
    mono.setPointSizeF(10);
    m_path = label(QString(), mono, Theme::muted);
    m_path->setTextInteractionFlags(Qt::TextSelectableByMouse);
    cards << m_path;

    QList<QWidget *> status;
    for (const auto &[phase, title] : BootState::steps())
        status << actionRow(title, "phase · "_L1 + phase, [watch, phase] { watch->stage(phase, QString()); });
    status << actionRow(u"Listening"_s, u"phase · listening"_s, [watch] { watch->stage(u"listening"_s, QString()); });
    status << actionRow(u"Wrapping up"_s, u"phase · wrapping_up"_s,
        [watch] { watch->stage(u"wrapping_up"_s, u"Updating your wiki"_s); });
    status << actionRow(u"Call captured"_s, u"phase · done"_s, [watch] { watch->stage(u"done"_s, QString()); });
    status << actionRow(u"Error"_s, u"phase · error"_s,
        [watch] { watch->stage(u"error"_s, u"Claude exited before joining the call."_s); });
    status << actionRow(u"Idle"_s, u"no status at all"_s, [watch] { watch->setBoot(std::nullopt); });
    status << actionRow(u"Send a test private ask"_s,
        "Appends a record to "_L1 + MellowinHome::tilde(u"asks.ndjson"_s) + ", no microphone"_L1,
        [this] { m_host->sendTestAsk(DebugRecords::testAsk()); });

    auto *content = new QWidget;
    content->setAutoFillBackground(false);
    auto *stack = new QVBoxLayout(content);
    stack->setContentsMargins(20, 20, 20, 20);
    stack->setSpacing(18);
    stack->addWidget(section(u"Cards"_s, cards));
    stack->addWidget(section(u"Agent status"_s, status));
    stack->addStretch();
    setWidget(content);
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
    m_path->setText(
        log->call() ? MellowinHome::tilde("calls/"_L1 + *log->call() + "/notebook.jsonl"_L1) : u"No log yet"_s);
}

void DebugView::write(const QJsonObject &record)
{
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
    layout->addWidget(new CardButton(u"Run"_s, std::move(action)), 0, Qt::AlignVCenter);
    if (titleLabel)
        *titleLabel = head;
    return row;
}

QWidget *DebugView::section(const QString &title, const QList<QWidget *> &rows)
{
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
