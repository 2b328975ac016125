#pragma once

#include <QList>
#include <QString>

// One line of the setup checklist: what the probe found for one thing the call agent needs, and the
// buttons that fix it.
struct SetupRow
{
    enum class State {
        checking, // being probed, or waiting for the user
        ok,
        missing, // needs action; blocks setup when the row is required
        warn, // works in a reduced way, or optional
    };

    // A row's button.
    struct Fix
    {
        enum class Kind {
            run, // runs the fix `id` through SetupChecks::fix
            open, // opens `url` (host-application URLs through the host-URL opener)
            copy, // copies `command` to the clipboard
            chooseFolder, // lets the user pick the agent's folder, then SetupChecks::setProject
            none, // no button
        };
        Kind kind = Kind::none;
        QString title;
        QString id; // run
        QString url; // open
        QString command; // copy

        static Fix run(const QString &title, const QString &id) { return { Kind::run, title, id, {}, {} }; }
        static Fix open(const QString &title, const QString &url) { return { Kind::open, title, {}, url, {} }; }
        static Fix copy(const QString &title, const QString &command) { return { Kind::copy, title, {}, {}, command }; }
        static Fix chooseFolder(const QString &title) { return { Kind::chooseFolder, title, {}, {}, {} }; }
        static Fix none() { return {}; }

        bool isNone() const { return kind == Kind::none; }
        bool operator==(const Fix &) const = default;
    };

    QString id; // "cli", "voice", "model", "claude", "project" or "wiki"
    State state = State::checking;
    QString detail; // what the probe found
    QString help; // what the user should do
    Fix fix; // the primary button
    Fix alt; // the secondary button
    bool required = false; // setup is incomplete while this row is missing
    QString error; // why the row's last fix failed; kept until its next fix or until the row is ok

    bool operator==(const SetupRow &) const = default;
};

// The first row with that id, or null.
inline SetupRow *findRow(QList<SetupRow> &rows, const QString &id)
{
    for (SetupRow &row : rows) {
        if (row.id == id)
            return &row;
    }
    return nullptr;
}

inline const SetupRow *findRow(const QList<SetupRow> &rows, const QString &id)
{
    for (const SetupRow &row : rows) {
        if (row.id == id)
            return &row;
    }
    return nullptr;
}
