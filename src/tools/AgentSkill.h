#pragma once

#include <QList>
#include <QString>

#include <optional>

// One skill the agent plugin gives the agent: a folder of the plugin's skills folder holding a SKILL.md.
struct AgentSkill
{
    QString name;
    QString description; // empty when the file gives none
    QString file; // the skill's SKILL.md

    bool operator==(const AgentSkill &) const = default;

    // The skills of the agent plugin shipped with the program, in folder-name order. Reads files; never fails:
    // what cannot be read is left out.
    static QList<AgentSkill> all();
    // The same for any skills folder.
    static QList<AgentSkill> in(const QString &skillsFolder);

    // A "key: value" field among the first 30 lines of a skill file, double quotes around the value removed;
    // none when no such line is there.
    static std::optional<QString> field(const QString &text, const QString &key);
};

// The agent's standing instructions, kept in config.json.
namespace AgentInstructions {
// "agentInstructions" when it is a string, else empty.
QString read();
// Stores the text trimmed, or removes the key when nothing but white space is left, then asks for a parked
// agent to be restarted.
void save(const QString &draft);
}
