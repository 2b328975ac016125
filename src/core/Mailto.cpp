/*
 * Builds a mailto URL by percent-encoding the address and any non-empty subject and body as UTF-8.
 * The result is then checked in QUrl's strict mode.
 */
#include "core/Mailto.h"

#include <QStringList>

std::optional<QUrl> mailto(const QString &to, const QString &subject, const QString &body)
{
    // The query keeps the usual query characters except the five that would split or end it.
    const QByteArray queryKeep = "!$'()*,/:;@";
    // The address keeps "&", "=" and "+" literal, while "?", "#" and "%" are encoded, so the
    // address cannot start a query.
    const QByteArray pathKeep = "!$&'()*+,/:=@";
    QStringList pairs;
    for (const auto &[name, value] :
        { std::pair { QStringLiteral("subject"), subject }, { QStringLiteral("body"), body } }) {
        // Example: subject "Hi" with an empty body gives "mailto:…?subject=Hi".
        if (value.isEmpty())
            continue;
        pairs << name + '=' + QString::fromLatin1(value.toUtf8().toPercentEncoding(queryKeep));
    }
    QString text = QStringLiteral("mailto:") + QString::fromLatin1(to.toUtf8().toPercentEncoding(pathKeep));
    if (!pairs.isEmpty())
        text += '?' + pairs.join('&');
    const QUrl url(text, QUrl::StrictMode);
    if (!url.isValid())
        return std::nullopt;
    return url;
}
