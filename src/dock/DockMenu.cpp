/*
 * Turns the strip menu into plain data and carries out a chosen command on the host. entries
 * builds the list, and DockStrip turns it into real menu actions. Each action later passes its
 * Command to run, so run has to handle every Command value that entries hands out.
 */
#include "dock/DockMenu.h"

#include "dock/DockHost.h"

namespace DockMenu {

QList<Entry> entries(bool hasAgent, bool running)
{
    using K = Entry::Kind;
    QList<Entry> developer {
        { K::action, QStringLiteral("Show Card Tuner"), Command::tuner, {} },
        { K::action, QStringLiteral("Show Debug Window"), Command::debug, {} },
    };
    // With hasAgent false, the Developer submenu keeps only the tuner and debug entries. With it
    // true, a separator follows, then open and stop while running, or else a single resume entry
    // that still sends Command::openAgent.
    if (hasAgent) {
        developer.append({ K::separator, {}, Command::none, {} });
        if (running) {
            developer.append({ K::action, QStringLiteral("Open Agent in a Terminal"), Command::openAgent, {} });
            developer.append({ K::action, QStringLiteral("Stop Agent"), Command::stopAgent, {} });
        } else {
            developer.append({ K::action, QStringLiteral("Resume Agent in a Terminal"), Command::openAgent, {} });
        }
    }
    return {
        { K::text, QStringLiteral("Quarn Mellowin"), Command::none, {} },
        { K::separator, {}, Command::none, {} },
        { K::action, QStringLiteral("Send Feedback…"), Command::feedback, {} },
        { K::action, QStringLiteral("Settings…"), Command::settings, {} },
        { K::submenu, QStringLiteral("Developer"), Command::none, developer },
        { K::separator, {}, Command::none, {} },
        { K::action, QStringLiteral("Quit Quarn Mellowin"), Command::quit, {} },
    };
}

void run(DockHost &host, Command command)
{
    switch (command) {
    // Text headers and separators carry Command::none, so running one does nothing.
    case Command::none:
        break;
    case Command::feedback:
        host.showFeedback();
        break;
    case Command::settings:
        host.showSettings();
        break;
    case Command::tuner:
        host.showTuner();
        break;
    case Command::debug:
        host.showDebug();
        break;
    case Command::openAgent:
        host.openAgentInTerminal();
        break;
    case Command::stopAgent:
        host.stopAgent();
        break;
    case Command::quit:
        host.quit();
        break;
    }
}

} // namespace DockMenu
