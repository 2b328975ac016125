#pragma once

#include <QList>
#include <QString>

class DockHost;

// The strip's "…" menu: the program's name, feedback, settings, the developer entries and quit.
namespace DockMenu {

enum class Command { none, feedback, settings, tuner, debug, openAgent, stopAgent, quit };

struct Entry
{
    enum class Kind { text, separator, action, submenu };
    Kind kind = Kind::action;
    QString title;
    Command command = Command::none;
    QList<Entry> children; // a submenu's entries

    bool operator==(const Entry &) const = default;
};

// The entries for an agent with or without an identity, running or not.
QList<Entry> entries(bool hasAgent, bool running);
void run(DockHost &host, Command command);

} // namespace DockMenu
