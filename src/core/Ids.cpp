/*
 * Checks ids that come from outside against ASCII-only rules before they are used as a path
 * component, a child's argument or a UUID.
 */
#include "core/Ids.h"

#include <QRegularExpression>

namespace {
bool onlyIdCharacters(const QString &id)
{
    // Empty text fails every check built on this one.
    if (id.isEmpty())
        return false;
    for (const QChar c : id) {
        const char16_t u = c.unicode();
        // Code units are compared directly, so non-ASCII letters such as "é" are rejected.
        const bool ok = (u >= u'a' && u <= u'z') || (u >= u'A' && u <= u'Z') || (u >= u'0' && u <= u'9') || u == u'.'
            || u == u'_' || u == u'-';
        if (!ok)
            return false;
    }
    return true;
}
}

bool Ids::isPathComponent(const QString &id)
{
    return onlyIdCharacters(id) && id != QLatin1String(".") && id != QLatin1String("..");
}

bool Ids::isArgument(const QString &id)
{
    return onlyIdCharacters(id) && !id.startsWith(QLatin1Char('-'));
}

bool Ids::isUuid(const QString &id)
{
    // Anchored to the very end: "$" alone would also accept a trailing newline.
    static const QRegularExpression uuid(QRegularExpression::anchoredPattern(
        QStringLiteral("[0-9A-Fa-f]{8}-[0-9A-Fa-f]{4}-[0-9A-Fa-f]{4}-[0-9A-Fa-f]{4}-[0-9A-Fa-f]{12}")));
    return uuid.match(id).hasMatch();
}
