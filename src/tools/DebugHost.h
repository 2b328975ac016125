#pragma once

#include <QString>

#include <optional>

class AgentWatch;
class NotebookLog;

// What the debug window drives in the rest of the program. The central model implements it.
class DebugHost
{
public:
    virtual NotebookLog *notebookLog() const = 0;
    virtual AgentWatch *agentWatch() const = 0;
    // As if the text had just been said on the call.
    virtual void heard(const QString &text) = 0;
    virtual void showDock() = 0;
    // The problem forced onto the strip.
    virtual std::optional<QString> demoProblem() const = 0;
    virtual void setDemoProblem(const std::optional<QString> &problem) = 0;
    // A private question sent without the microphone.
    virtual void sendTestAsk(const QString &text) = 0;
    virtual void showCardTuner() = 0;

protected:
    ~DebugHost() = default;
};
