/*
 * Shows a private question while it starts or records. render() pulls the phase, transcript and
 * problem from DockHost each time it is called and shows or hides the widgets to match. The
 * Discard and Send buttons only call back into the host. tail() keeps the end of a long transcript
 * within maxLines lines at the current width, so the newest words stay visible.
 */
#include "dock/AskBubble.h"

#include "dock/Bubble.h"
#include "dock/DockHost.h"
#include "notebook/WorkingDots.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QTextLayout>
#include <QVBoxLayout>

namespace {

int lineCount(const QString &text, const QFont &font, int width)
{
    // Lays the text out with the same wrapping a word-wrapped label can use (at word boundaries,
    // or anywhere for long words) and counts the lines at `width`.
    QTextLayout layout(text, font);
    QTextOption option;
    option.setWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
    layout.setTextOption(option);
    layout.beginLayout();
    int count = 0;
    while (true) {
        QTextLine line = layout.createLine();
        if (!line.isValid())
            break;
        line.setLineWidth(width);
        ++count;
    }
    layout.endLayout();
    return count;
}

} // namespace

QString AskBubble::tail(const QString &text, const QFont &font, int width, int lines)
{
    if (lineCount(text, font, width) <= lines)
        return text;
    // The shortest cut from the start that fits, found by halving.
    qsizetype low = 1, high = text.size();
    while (low < high) {
        const qsizetype mid = (low + high) / 2;
        if (lineCount(QStringLiteral("…") + text.mid(mid), font, width) <= lines)
            high = mid;
        else
            low = mid + 1;
    }
    // Never start inside a character made of two UTF-16 units.
    if (low < text.size() && text.at(low).isLowSurrogate())
        ++low;
    return QStringLiteral("…") + text.mid(low);
}

AskBubble::AskBubble(DockHost &host, bool dark, QWidget *parent)
    : QWidget(parent)
    , m_host(host)
    , m_dark(dark)
{
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(8);
    // Stacked top to bottom: title, dots, heard text, problem, then the right-aligned buttons.
    m_title = Bubble::label(QString(), 11, QFont::Normal, Bubble::primary(dark, 0.6), Bubble::Wrap::yes, this);
    layout->addWidget(m_title);
    m_dots = new WorkingDots(this);
    m_dots->setColor(Bubble::primary(dark, 0.6));
    m_dots->setDotSize(4);
    m_dots->setFixedHeight(18);
    layout->addWidget(m_dots, 0, Qt::AlignLeft);
    m_text = Bubble::label(QString(), 14, QFont::Normal, Bubble::primary(dark), Bubble::Wrap::yes, this);
    layout->addWidget(m_text);
    m_problem = Bubble::label(
        QString(), 12, QFont::Medium, dark ? QColor(255, 69, 58) : QColor(224, 53, 47), Bubble::Wrap::yes, this);
    layout->addWidget(m_problem);
    auto *buttons = new QHBoxLayout;
    buttons->setSpacing(8);
    buttons->addStretch();
    m_discard = new BubbleButton(
        QStringLiteral("Discard"), dark, [this] { m_host.askCancel(); }, this);
    m_send = new BubbleButton(
        QStringLiteral("Send ⏎"), dark, [this] { m_host.askFinish(); }, this);
    buttons->addWidget(m_discard);
    buttons->addWidget(m_send);
    layout->addLayout(buttons);
    // Called once here so the bubble shows the host's current state before the first update.
    render();
}

void AskBubble::render()
{
    const AskPhase phase = m_host.askPhase();
    m_title->setText(phase == AskPhase::starting ? QStringLiteral("Opening the microphone…")
                                                 : QStringLiteral("Muted in Quarn. Only Mellowin hears this."));
    m_transcript = m_host.askTranscript();
    const bool empty = m_transcript.isEmpty();
    // Dots stand in for an empty transcript and animate only while recording. During "starting"
    // they are shown but still.
    m_dots->setVisible(empty);
    m_dots->setActive(empty && phase == AskPhase::recording);
    m_text->setVisible(!empty);
    if (!empty)
        m_text->setText(tail(m_transcript, m_text->font(), std::max(100, width() > 0 ? width() : 244), maxLines));
    const std::optional<QString> problem = m_host.askProblem();
    m_problem->setVisible(problem.has_value());
    m_problem->setText(problem.value_or(QString()));
    // Sending is possible only while recording.
    m_send->setEnabled(phase == AskPhase::recording);
}

QString AskBubble::title() const
{
    return m_title->text();
}

QString AskBubble::shownText() const
{
    // The label keeps its older text when hidden, so visibility decides what counts as shown.
    return m_text->isHidden() ? QString() : m_text->text();
}

bool AskBubble::sendEnabled() const
{
    return m_send->isEnabled();
}

bool AskBubble::dotsAnimating() const
{
    return !m_dots->isHidden() && m_dots->active();
}

int AskBubble::heightForWidth(int width) const
{
    // Delegated to the layout, so a Bubble that asks for height-for-width gets the height of the
    // stacked rows.
    return layout()->heightForWidth(width);
}
