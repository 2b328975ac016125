#pragma once

#include <QImage>
#include <QSize>
#include <QString>
#include <QWidget>

#include <optional>

class FeedbackSender;
class QCheckBox;
class QLabel;
class QPlainTextEdit;
class QPushButton;
class ToolsHost;

// The feedback form: what the user writes, whether the call's cards go with it, and how the last send went.
// Kept with its window, so the text and the toggle survive closing. Main thread only.
class FeedbackView : public QWidget
{
    Q_OBJECT
public:
    static constexpr QSize size { 460, 320 };
    static const QString placeholder;
    static const QString notSetUp;

    FeedbackView(ToolsHost *model, const QString &text, QWidget *parent = nullptr);

    // The form holding `text` on its plain light backdrop, as the screenshot mode shows it; the caller owns it.
    static QWidget *onBackdrop(ToolsHost *model, const QString &text);
    // The same drawn into an image of `size`, without a window.
    static QImage picture(ToolsHost *model, const QString &text);

    QString text() const;
    bool includeCards() const;
    bool sending() const { return m_sending; }
    const std::optional<QString> &result() const { return m_result; }
    bool failed() const { return m_failed; }

    // Starts a post of the trimmed text: nothing while one is under way or when the text is blank; the
    // not-set-up message when the build has no endpoint; else the window closes and the post goes out.
    void send();

    FeedbackSender *sender() const { return m_sender; }
    QPlainTextEdit *editor() const { return m_editor; }
    QCheckBox *cardsToggle() const { return m_cards; }
    QPushButton *cancelButton() const { return m_cancel; }
    QPushButton *sendButton() const { return m_send; }
    QLabel *resultLabel() const { return m_resultLabel; }

signals:
    // The window should close: Cancel, or a post has started.
    void closeRequested();
    // A post failed: the window should show again, with the text and the message.
    void reopenRequested();

protected:
    void showEvent(QShowEvent *event) override;

private:
    void refresh();
    void finish(const std::optional<QString> &failure);

    ToolsHost *m_model;
    bool m_sending = false;
    std::optional<QString> m_result;
    bool m_failed = false;
    QPlainTextEdit *m_editor = nullptr;
    QCheckBox *m_cards = nullptr;
    QLabel *m_resultLabel = nullptr;
    QPushButton *m_cancel = nullptr;
    QPushButton *m_send = nullptr;
    FeedbackSender *m_sender = nullptr;
};
