#pragma once

#include <QHash>
#include <QJsonObject>
#include <QJsonValue>
#include <QString>

#include <array>
#include <functional>
#include <optional>

// The user's choices for the call agent and for setup: config.json in the home folder.
// Every reader parses the whole file afresh; writers are serialized within the process.
namespace MellowinConfig {
// The user's home directory; ~/.claude.json lies directly in it.
QString home();
// MellowinHome::root()/config.json.
QString url();
// MellowinHome::root()/workspace: the agent's folder until the user chooses one.
QString workspace();
// The file's object; empty when it is missing, unreadable, malformed or not an object.
QJsonObject read();
// The string under the key, when it is one.
std::optional<QString> string(const QString &key);
// Stores the value under the key, or removes the key when there is none, and writes the whole file
// (sorted keys, indented, atomically). A file that exists but does not read as an object is kept
// aside as config.json.bad-<seconds> first. Failures are logged; true when the file now holds the value.
bool set(const QString &key, const std::optional<QJsonValue> &value);
// The folder the agent works in: "project" when it names an existing folder, else the workspace,
// which is created and, when Claude Code says it is not trusted, marked trusted.
QString project();
// "project" holds a string (any string).
bool projectIsChosen();
// The path with the user's home folder written as "~".
QString tilde(const QString &path);
}

// The agent's model.
struct AgentModel
{
    enum Value { opus, sonnet, haiku };
    Value value = sonnet;

    AgentModel(Value v = sonnet)
        : value(v)
    { }
    bool operator==(const AgentModel &) const = default;

    static const std::array<AgentModel, 3> allCases;
    QString rawValue() const;
    QString id() const { return rawValue(); }
    // The raw value with a capital first letter, as the agent pane lists it.
    QString label() const;
    // Exact, case-sensitive match of a raw value.
    static std::optional<AgentModel> fromRawValue(const QString &raw);

    // "model" of config.json; sonnet when missing, not a string or unknown.
    static AgentModel current();
    // Stores the model unless it is already current, then restarts a parked agent in the background.
    static void choose(AgentModel model);
};

inline size_t qHash(const AgentModel &model, size_t seed = 0)
{
    return qHash(model.rawValue(), seed);
}

// Restarting a parked agent belongs to the warm agent, which installs it here; the configuration store
// and the settings writers only ask for it after the agent's model, instructions or project folder changed.
namespace WarmAgentRestart {
// Installs the restart (called on a pool thread, never on the main thread); none removes it.
void setHandler(std::function<void()> handler);
// Runs the installed restart on the global thread pool; nothing when none is installed.
void restartParkedLater();
}
