#pragma once

#include "setup/SetupRow.h"
#include "setup/SetupStep.h"

#include <QMap>
#include <QSet>
#include <QString>
#include <QWidget>

#include <optional>

class SetupChecks;
class SetupView;

// One step of the setup checklist: its tile, title, subtitle and buttons.
class SetupChecklistRow : public QWidget
{
    Q_OBJECT
public:
    // What one of the row's buttons does.
    struct Action
    {
        enum class Kind {
            fix, // SetupChecks::fix with the row and `alt`
            open, // opens `text`, a link
            copy, // puts the command `text` on the clipboard
            chooseFolder, // the folder chooser
            tick, // ticks a pretended step off
        };
        QString title;
        bool leaves = false; // opens a web page: the label shows an arrow
        Kind kind = Kind::fix;
        bool alt = false;
        QString text;

        bool operator==(const Action &) const = default;
    };
    struct Actions
    {
        std::optional<Action> primary;
        std::optional<Action> secondary;
        bool operator==(const Actions &) const = default;
    };

    SetupChecklistRow(const SetupRow &row, SetupView *view, QWidget *parent = nullptr);

    const SetupRow &row() const { return m_row; }

    // A fix's button: none for `none`.
    static std::optional<Action> action(const SetupRow::Fix &fix, bool alt);
    // The row's two buttons; a pretended step's buttons tick it off instead of acting.
    static Actions actions(const SetupRow &row, bool simulating, const QSet<QString> &simulatedIDs);
    // The row's last fix failed and the row still needs the user: its subtitle is the error.
    static bool showsError(const SetupRow &row);
    // The line under the title: what was found, what is awaited, why the last fix failed, or what to do.
    static QString subtitle(const SetupRow &row, const QMap<QString, QString> &waiting);

private:
    QWidget *tile();
    QWidget *trailing(const Actions &actions);

    SetupRow m_row;
    SetupStep m_step;
    SetupView *m_view;
};
