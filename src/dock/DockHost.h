#pragma once

#include "call/SpokenLine.h"
#include "dock/AgentRules.h"

#include <QList>
#include <QString>

#include <optional>

class AgentWatch;
class CardDeck;
class NotebookLog;
class Recap;

// What the dock needs of the central model. The central model implements it and tells the dock when any of
// these inputs changes (Dock::inputsChanged).
class DockHost
{
public:
    virtual ~DockHost() = default;

    virtual bool isLive() const = 0;
    virtual bool hasCalls() const = 0;
    virtual bool claudeMissing() const = 0;
    virtual const QList<SpokenLine> &peek() const = 0;
    virtual void setPeek(const QList<SpokenLine> &lines) = 0;

    virtual AgentWatch *agentWatch() const = 0;
    virtual NotebookLog *notebookLog() const = 0;
    virtual CardDeck *cards() const = 0;
    virtual Recap *recap() const = 0;

    // The private question.
    virtual AskPhase askPhase() const = 0;
    virtual QString askTranscript() const = 0;
    virtual std::optional<QString> askProblem() const = 0;
    // The problem while it still counts as recent at `now`.
    virtual std::optional<QString> askRecentProblem(double now) const = 0;
    virtual bool askNeedsDictation() const = 0;
    virtual QList<AskLine> asksInFlight() const = 0;
    virtual void askArm() = 0;
    virtual void askFinish() = 0;
    virtual void askCancel() = 0;
    virtual void askDismiss() = 0;
    // Puts the question into recording with this transcript, as the demos show it: no microphone, nothing
    // muted, and ending it sends nothing.
    virtual void askDemo(const QString &transcript) = 0;

    // Windows and commands the strip's menu and bubbles reach.
    virtual void showTranscriptWindow() = 0;
    virtual void showFeedback() = 0;
    virtual void showSettings() = 0;
    virtual void showTuner() = 0;
    virtual void showDebug() = 0;
    virtual void showSetup(const std::optional<QString> &step) = 0;
    virtual void openAgentInTerminal() = 0;
    virtual void stopAgent() = 0;
    virtual void quit() = 0;
};
