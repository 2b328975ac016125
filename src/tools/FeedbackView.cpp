/*
 * Shows the feedback form and drives a post through it: the editor's text and the card checkbox
 * become a FeedbackSender::Draft, send() hands it to the sender and asks for the window to close,
 * and finish() either clears the editor or records the failure and asks for a reopen. refresh()
 * turns m_sending, m_result and m_failed, with the editor and notebook state, into what the
 * buttons and result line show, so every change of state ends by calling it. onBackdrop() and
 * picture() build the same form on a plain backdrop, the latter off screen as an image.
 */
#include "tools/FeedbackView.h"

#include "core/QuarnHost.h"
#include "core/Theme.h"
#include "notebook/NotebookLog.h"
#include "tools/FeedbackPost.h"
#include "tools/FeedbackSender.h"
#include "tools/SettingsForm.h"
#include "tools/ToolsHost.h"

#include <QCheckBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPainterPath>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QVBoxLayout>

const QString FeedbackView::placeholder = QStringLiteral("What worked, what didn't, what you wish it did…");
const QString FeedbackView::notSetUp = QStringLiteral("Feedback isn't set up in this build.");

namespace {

// Changes one role on a copy of the widget's palette, leaving its other colours as they were.
void tint(QWidget *widget, QPalette::ColorRole role, const QColor &colour)
{
    QPalette tone = widget->palette();
    tone.setColor(role, colour);
    widget->setPalette(tone);
}

// The editor's rounded plate: the window's colour, partly clear, outlined inside with a separator line.
class EditorPlate : public QWidget
{
public:
    using QWidget::QWidget;

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        QPainterPath plate;
        // The half-pixel inset puts the 1-pixel outline on whole pixels instead of blurring it
        // across two.
        plate.addRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), 8, 8);
        QColor fill = palette().color(QPalette::Window);
        fill.setAlphaF(0.6f);
        painter.fillPath(plate, fill);
        QColor separator = palette().color(QPalette::WindowText);
        separator.setAlphaF(0.16f);
        painter.setPen(QPen(separator, 1));
        painter.drawPath(plate);
    }
};

// The prominent button: filled with the accent colour, deepened until its white title reads on it in either
// palette; a plain muted capsule while it cannot be pressed.
class ProminentButton : public QPushButton
{
public:
    using QPushButton::QPushButton;

    static QColor fill(const QPalette &palette)
    {
        return Theme::readableUnder(palette.color(QPalette::Active, QPalette::Highlight), Qt::white);
    }

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        const QRectF box = QRectF(rect()).adjusted(1.5, 1.5, -1.5, -1.5);
        QColor ground = isEnabled() ? fill(palette()) : palette().color(QPalette::Disabled, QPalette::Button);
        // darker(115) dims the ground while the button is held down.
        if (isDown())
            ground = ground.darker(115);
        painter.setPen(Qt::NoPen);
        painter.setBrush(ground);
        painter.drawRoundedRect(box, 3, 3);
        if (hasFocus() && isEnabled()) {
            QColor ring = palette().color(QPalette::Active, QPalette::Highlight);
            ring.setAlphaF(0.5f);
            painter.setPen(QPen(ring, 1.5));
            painter.setBrush(Qt::NoBrush);
            // The ring sits 0.75 pixel outside the box, half its 1.5-pixel pen, so its inner edge
            // meets the fill.
            painter.drawRoundedRect(box.adjusted(-0.75, -0.75, 0.75, 0.75), 3.75, 3.75);
        }
        painter.setPen(isEnabled() ? QColor(Qt::white) : palette().color(QPalette::Disabled, QPalette::ButtonText));
        painter.setFont(font());
        painter.drawText(rect(), Qt::AlignCenter | Qt::TextShowMnemonic, text());
    }
};

// The form on its plain backdrop of white 0.93.
class Backdrop : public QWidget
{
public:
    using QWidget::QWidget;

protected:
    void paintEvent(QPaintEvent *) override { QPainter(this).fillRect(rect(), QColor::fromRgbF(0.93f, 0.93f, 0.93f)); }
};

}

FeedbackView::FeedbackView(ToolsHost *model, const QString &text, QWidget *parent)
    : QWidget(parent)
    , m_model(model)
    , m_sender(new FeedbackSender(this))
{
    // One fixed size, shared with onBackdrop, so the backdrop matches the form exactly.
    setFixedSize(size);
    // The form draws its own ground in its palette's window colour, so its text, caption and plate, all taken from
    // that one palette, read the same over whatever lies behind it.
    setBackgroundRole(QPalette::Window);
    setAutoFillBackground(true);
    // The system font at 13 pixels, the caption and the message at 12.
    setFont(SettingsForm::pixels(font(), 13));
    auto *column = new QVBoxLayout(this);
    column->setContentsMargins(16, 16, 16, 16);
    column->setSpacing(12);

    auto *plate = new EditorPlate(this);
    auto *plateLayout = new QVBoxLayout(plate);
    plateLayout->setContentsMargins(1, 1, 1, 1);
    m_editor = new QPlainTextEdit(plate);
    m_editor->setFrameShape(QFrame::NoFrame);
    m_editor->setTabChangesFocus(true);
    m_editor->setAccessibleName(QStringLiteral("Feedback"));
    // The plate shows through: no background of the editor's own.
    m_editor->viewport()->setAutoFillBackground(false);
    m_editor->setAutoFillBackground(false);
    m_editor->document()->setDocumentMargin(6);
    tint(m_editor, QPalette::Base, Qt::transparent);
    tint(m_editor, QPalette::PlaceholderText, SettingsForm::tertiary(palette()));
    m_editor->setPlaceholderText(placeholder);
    m_editor->setPlainText(text);
    plateLayout->addWidget(m_editor);
    column->addWidget(plate, 1);

    m_cards = new QCheckBox(QStringLiteral("Include this call's cards (titles and your votes)"), this);
    column->addWidget(m_cards);

    const QFont callout = SettingsForm::pixels(font(), 12);
    auto *caption = new QLabel(
        QStringLiteral("Goes to #mellowin-feedback in Slack with your name, the build and the call's ID."), this);
    caption->setObjectName(QStringLiteral("caption"));
    caption->setFont(callout);
    caption->setWordWrap(true);
    tint(caption, QPalette::WindowText, SettingsForm::secondary(palette()));
    column->addWidget(caption);

    auto *row = new QHBoxLayout;
    row->setSpacing(8);
    m_resultLabel = new QLabel(this);
    m_resultLabel->setFont(callout);
    m_resultLabel->setTextFormat(Qt::PlainText);
    m_resultLabel->setWordWrap(true);
    row->addWidget(m_resultLabel, 1);
    m_cancel = new QPushButton(QStringLiteral("Cancel"), this);
    // Escape cancels, and autoDefault off leaves Return to the send button.
    m_cancel->setShortcut(QKeySequence(Qt::Key_Escape));
    m_cancel->setAutoDefault(false);
    connect(m_cancel, &QPushButton::clicked, this, &FeedbackView::closeRequested);
    row->addWidget(m_cancel);
    m_send = new ProminentButton(this);
    m_send->setDefault(true);
    m_send->setShortcut(QKeySequence(Qt::Key_Return));
    // Wide enough for "Sending…" plus 24 pixels of padding, so the button keeps its width when its
    // label switches.
    m_send->setMinimumWidth(m_send->fontMetrics().horizontalAdvance(QStringLiteral("Sending…")) + 24);
    connect(m_send, &QPushButton::clicked, this, &FeedbackView::send);
    row->addWidget(m_send);
    column->addLayout(row);

    // The send button depends on the editor's text and the checkbox on the notebook's notes, so
    // changes to either re-run refresh.
    connect(m_editor, &QPlainTextEdit::textChanged, this, &FeedbackView::refresh);
    connect(m_sender, &FeedbackSender::finished, this, &FeedbackView::finish);
    if (m_model && m_model->notebookLog())
        connect(m_model->notebookLog(), &NotebookLog::entriesChanged, this, &FeedbackView::refresh);
    // Sets the buttons and result line for the initial text before the form is first shown.
    refresh();
}

QWidget *FeedbackView::onBackdrop(ToolsHost *model, const QString &text)
{
    auto *backdrop = new Backdrop;
    backdrop->setFixedSize(size);
    auto *layout = new QVBoxLayout(backdrop);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(new FeedbackView(model, text, backdrop));
    return backdrop;
}

QImage FeedbackView::picture(ToolsHost *model, const QString &text)
{
    const std::unique_ptr<QWidget> backdrop(onBackdrop(model, text));
    // Shown without appearing on screen, so the form lays out and grab() can paint it into an
    // image; the unique_ptr deletes it afterwards.
    backdrop->setAttribute(Qt::WA_DontShowOnScreen);
    backdrop->show();
    // Applies the layout now, so the grab shows the children at their laid-out places.
    backdrop->layout()->activate();
    return backdrop->grab().toImage();
}

QString FeedbackView::text() const
{
    return m_editor->toPlainText();
}

bool FeedbackView::includeCards() const
{
    return m_cards->isChecked();
}

void FeedbackView::showEvent(QShowEvent *event)
{
    QWidget::showEvent(event);
    m_editor->setFocus();
}

void FeedbackView::refresh()
{
    const NotebookLog *log = m_model ? m_model->notebookLog() : nullptr;
    // Cards are offered only when the notebook has at least one note.
    m_cards->setEnabled(log && !log->notes().isEmpty());
    m_send->setText(m_sending ? QStringLiteral("Sending…") : QStringLiteral("Send"));
    // Sending is blocked while a post is running and for blank or whitespace-only text.
    m_send->setEnabled(!m_sending && !text().trimmed().isEmpty());
    m_resultLabel->setText(m_result.value_or(QString()));
    tint(m_resultLabel, QPalette::WindowText, m_failed ? Quarn::red : SettingsForm::secondary(palette()));
}

void FeedbackView::send()
{
    const QString trimmed = text().trimmed();
    // Stops a second click or Return press while a post is in flight, matching the disabled
    // button.
    if (m_sending || trimmed.isEmpty())
        return;
    const std::optional<QUrl> endpoint = FeedbackPost::webhook();
    // With no usable endpoint nothing is sent and the window stays open with the notice in red.
    if (!endpoint) {
        m_failed = true;
        m_result = notSetUp;
        refresh();
        return;
    }
    // State is set and shown before the window closes, so a reopened window shows "Sending…" until
    // finish() runs.
    m_sending = true;
    m_result.reset();
    m_failed = false;
    refresh();
    emit closeRequested();

    const NotebookLog *log = m_model ? m_model->notebookLog() : nullptr;
    FeedbackSender::Draft draft;
    draft.feedback = trimmed;
    draft.label = QuarnHost::current().label;
    draft.env = QuarnHost::current().env;
    // The call id comes only from a present notebook log; without one the post names no call.
    draft.call = log ? log->call() : std::nullopt;
    // A disabled box can still be ticked, so a ticked box over an empty notebook yields no lines
    // and text() then leaves the cards out.
    if (includeCards() && log)
        draft.cardLines = FeedbackPost::cardLines(log->notes());
    m_sender->send(*endpoint, draft);
}

void FeedbackView::finish(const std::optional<QString> &failure)
{
    m_sending = false;
    if (!failure) {
        // Success clears the draft, so the next open starts empty; m_result was reset in send(),
        // so no line shows.
        m_editor->clear();
        refresh();
        return;
    }
    m_failed = true;
    // A refused connection, for example, reads "Couldn't send: the feedback service refused the
    // connection."
    m_result = QStringLiteral("Couldn't send: ") + *failure + u'.';
    refresh();
    // Reopens the window so the kept text and the failure can be seen and sent again.
    emit reopenRequested();
}
