/*
 * Implements DockHost by returning whatever a test puts in its public fields and by appending a
 * short tag to done for each action call. A test sets state, drives a dock widget and compares
 * done with the calls it expects, in order. Only askDismiss and askDemo change state as well.
 */
#pragma once

#include "dock/DockHost.h"

#include <QStringList>

// A central model stand-in that records what the dock asked of it.
class FakeDockHost : public DockHost
{
public:
    bool live = false;
    bool calls = false;
    bool missing = false;
    QList<SpokenLine> lines;
    AgentWatch *watch = nullptr;
    NotebookLog *log = nullptr;
    CardDeck *deck = nullptr;
    Recap *recapObject = nullptr;
    AskPhase phase = AskPhase::idle;
    QString transcript;
    std::optional<QString> problem;
    bool needsDictation = false;
    QList<AskLine> inFlight;
    QStringList done; // what was asked of the host, in order

    bool isLive() const override { return live; }
    bool hasCalls() const override { return calls; }
    bool claudeMissing() const override { return missing; }
    const QList<SpokenLine> &peek() const override { return lines; }
    void setPeek(const QList<SpokenLine> &l) override { lines = l; }
    AgentWatch *agentWatch() const override { return watch; }
    NotebookLog *notebookLog() const override { return log; }
    CardDeck *cards() const override { return deck; }
    Recap *recap() const override { return recapObject; }
    AskPhase askPhase() const override { return phase; }
    QString askTranscript() const override { return transcript; }
    std::optional<QString> askProblem() const override { return problem; }
    // Ignores the time it is given and returns the same problem as askProblem.
    std::optional<QString> askRecentProblem(double) const override { return problem; }
    bool askNeedsDictation() const override { return needsDictation; }
    QList<AskLine> asksInFlight() const override { return inFlight; }
    void askArm() override { done << "arm"; }
    void askFinish() override { done << "finish"; }
    void askCancel() override { done << "cancel"; }
    // Keeps the problem while recording or starting; from any other phase, e.g. idle, it is
    // cleared.
    void askDismiss() override
    {
        done << "dismiss";
        if (phase != AskPhase::recording && phase != AskPhase::starting)
            problem.reset();
    }
    // Jumps straight to recording with the given transcript, which is the state the ask demos
    // check for.
    void askDemo(const QString &t) override
    {
        done << "demo";
        phase = AskPhase::recording;
        transcript = t;
    }
    void showTranscriptWindow() override { done << "transcript"; }
    void showFeedback() override { done << "feedback"; }
    void showSettings() override { done << "settings"; }
    void showTuner() override { done << "tuner"; }
    void showDebug() override { done << "debug"; }
    // A missing step still records a tag: nullopt gives "setup:", and "voice" gives "setup:voice".
    void showSetup(const std::optional<QString> &step) override { done << "setup:" + step.value_or(""); }
    void openAgentInTerminal() override { done << "openAgent"; }
    void stopAgent() override { done << "stopAgent"; }
    void quit() override { done << "quit"; }
};
