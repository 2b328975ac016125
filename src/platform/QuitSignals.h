#pragma once

#include <QObject>

#include <array>

class QSocketNotifier;

// SIGTERM, SIGINT and SIGHUP (a logout, a service manager, `kill`, Ctrl+C in a terminal) turned into a Qt signal
// on the main thread, so the program can quit through its normal path and end its children instead of dying
// with them still running. One instance at a time; the previous handlers come back when it is destroyed. After
// the first such signal the default action is restored, so a second one ends a program that is stuck quitting.
class QuitSignals : public QObject
{
    Q_OBJECT
public:
    explicit QuitSignals(QObject *parent = nullptr);
    ~QuitSignals() override;

    static constexpr std::array<int, 3> handled { 15 /* SIGTERM */, 2 /* SIGINT */, 1 /* SIGHUP */ };

signals:
    void received(int signal);

private:
    void take();

    int m_pipe[2] = { -1, -1 };
    QSocketNotifier *m_notifier = nullptr;
};
