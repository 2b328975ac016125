#pragma once

#include <QObject>

#include <functional>

// Runs a function once on the next turn of the event loop, however often it is asked for before then: many
// changes in one step are answered by one pass. Lives as a member of `context` (the function is dropped with
// it). Main thread only.
class NextTurn
{
public:
    NextTurn(QObject *context, std::function<void()> run);

    NextTurn(const NextTurn &) = delete;
    NextTurn &operator=(const NextTurn &) = delete;

    void request();
    bool pending() const { return m_pending; }

private:
    QObject *m_context;
    std::function<void()> m_run;
    bool m_pending = false;
};
