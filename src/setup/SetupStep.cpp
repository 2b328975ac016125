/*
 * Turns a checklist row id into the icon name, title and reason the setup view shows, for "cli",
 * "voice", "claude" and "wiki". Any other id gets no icon and no reason, and the id itself as its
 * title.
 */
#include "setup/SetupStep.h"

SetupStep SetupStep::of(const QString &id)
{
    if (id == u"cli")
        return { QStringLiteral("terminal"), QStringLiteral("Install Quarn CLI"),
            QStringLiteral("Lets your agent follow your calls.") };
    if (id == u"voice")
        return { QStringLiteral("mic"), QStringLiteral("Push to Talk"),
            QStringLiteral("Ask your agent privately by voice during a call.") };
    if (id == u"claude")
        return { QStringLiteral("sparkle"), QStringLiteral("Install Claude Code"),
            QStringLiteral("Your agent: one Claude Code session per call.") };
    if (id == u"wiki")
        return { QStringLiteral("books.vertical"), QStringLiteral("Your Wiki"),
            QStringLiteral("Where the agent keeps what it learns.") };
    return { QString(), id, QString() };
}
