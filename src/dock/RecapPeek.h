#pragma once

#include <QPointer>
#include <QString>
#include <QWidget>

#include <functional>
#include <optional>

class QLabel;
class Recap;
class WorkingDots;

// What the recap drawer shows, as a rule over the recap's observable state. `shown` is the summary on
// screen; once set it stays until the drawer closes.
struct RecapPeekState
{
    std::optional<QString> shown;

    enum class Body { summary, failure, waiting };

    // The drawer opened: a summary that is up to date shows at once.
    void opened(bool current, const std::optional<QString> &summary);
    // A summary arrived (or went away) while the drawer is open.
    void summaryArrived(const std::optional<QString> &summary);
    bool failed(bool hasProblem, bool running) const { return !shown && hasProblem && !running; }
    Body body(bool hasProblem, bool running) const;
};

// The recap drawer: the rolling recap of the last minute, asked for a fresh run when it opens.
class RecapPeek : public QWidget
{
    Q_OBJECT

public:
    RecapPeek(Recap &recap, bool dark, std::function<void()> dismiss, QWidget *parent = nullptr);

    const RecapPeekState &state() const { return m_state; }
    RecapPeekState::Body body() const;
    bool hasDismissButton() const;

private:
    void render();

    QPointer<Recap> m_recap;
    bool m_dark;
    std::function<void()> m_dismiss;
    RecapPeekState m_state;
    QWidget *m_dismissButton = nullptr;
    QWidget *m_body = nullptr;
    std::optional<RecapPeekState::Body> m_rendered;
};
