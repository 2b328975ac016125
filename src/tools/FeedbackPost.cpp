/*
 * Builds each part of a feedback post as plain values: the checked endpoint, the context line, the
 * card lines, the message text, the author and the compact JSON body, plus a sentence for a failed
 * post. The only shared state is the test override of the endpoint, which sits behind a mutex
 * because webhook() may be asked from any thread. The sender calls author, contextLine, text and
 * body in that order on a pool thread.
 */
#include "tools/FeedbackPost.h"

#include "FeedbackConfig.h"

#include <QHostAddress>
#include <QJsonDocument>
#include <QJsonObject>
#include <QNetworkReply>
#include <QSysInfo>

#include <mutex>
#include <vector>

#include <pwd.h>
#include <unistd.h>

namespace {
// Guards testWebhook, which a test may set while another thread reads webhook().
std::mutex testLock;
std::optional<QString> testWebhook;
}

std::optional<QUrl> FeedbackPost::checkedEndpoint(const QString &address)
{
    if (address.isEmpty())
        return std::nullopt;
    // StrictMode makes an address with characters that a tolerant parse would quietly repair
    // invalid, so it gives no endpoint instead of a corrected one.
    const QUrl url(address, QUrl::StrictMode);
    if (!url.isValid() || url.host().isEmpty())
        return std::nullopt;
    if (url.scheme() == QLatin1String("https"))
        return url;
    if (url.scheme() == QLatin1String("http")) {
        const QHostAddress host(url.host());
        if (url.host() == QLatin1String("localhost") || (!host.isNull() && host.isLoopback()))
            return url;
    }
    return std::nullopt;
}

std::optional<QUrl> FeedbackPost::webhook()
{
    {
        std::lock_guard guard(testLock);
        // An override, once set, wins even when it is not usable, and the result is then none.
        if (testWebhook)
            return checkedEndpoint(*testWebhook);
    }
    // The build's own address is checked once, on the first call without an override, and reused
    // after.
    static const std::optional<QUrl> built = checkedEndpoint(QStringLiteral(MELLOWIN_FEEDBACK_WEBHOOK));
    return built;
}

void FeedbackPost::setWebhookForTesting(const std::optional<QString> &address)
{
    std::lock_guard guard(testLock);
    testWebhook = address;
}

QString FeedbackPost::build()
{
    const QString commit = QStringLiteral(MELLOWIN_BUILD_COMMIT).trimmed();
    return commit.isEmpty() ? QStringLiteral("unknown build") : commit;
}

QString FeedbackPost::system()
{
    return QSysInfo::prettyProductName();
}

QString FeedbackPost::contextLine(
    const QString &label, const QString &build, const QString &system, const std::optional<QString> &call)
{
    const QString dot = QStringLiteral(" · ");
    QString line = label + dot + QStringLiteral("build ") + build + dot + system;
    if (call)
        line += dot + QStringLiteral("call ") + *call;
    return line;
}

QStringList FeedbackPost::cardLines(const QList<PadNote> &notes)
{
    QStringList lines;
    for (const PadNote &note : notes) {
        if (!note.vote) {
            lines << QStringLiteral("• ") + note.title;
        } else if (*note.vote) {
            lines << QStringLiteral("👍 ") + note.title;
        } else {
            QString line = QStringLiteral("👎 ") + note.title;
            if (!note.reason.isEmpty())
                line += QStringLiteral(" (") + QString(note.reason).replace(u'_', u' ') + u')';
            lines << line;
        }
    }
    return lines;
}

QString FeedbackPost::text(const QString &feedback, const QString &context, const QStringList &cardLines)
{
    QStringList parts { feedback.trimmed(), context };
    if (!cardLines.isEmpty()) {
        const qsizetype n = cardLines.size();
        // The noun agrees with the count: one line gives "1 card on this call:", three give "3
        // cards on this call:", each followed by the lines, one per row.
        parts << QString::number(n) + QStringLiteral(" card") + (n == 1 ? QString() : QStringLiteral("s"))
                + QStringLiteral(" on this call:\n") + cardLines.join(u'\n');
    }
    return parts.join(QStringLiteral("\n\n"));
}

FeedbackPost::Author FeedbackPost::author(
    const QList<Accounts::Who> &accounts, const QString &env, const QString &loginName)
{
    if (accounts.isEmpty())
        return { QString(), loginName };
    // The first account is the fallback when none matches env; the loop stops at the first match,
    // not the last.
    const Accounts::Who *chosen = &accounts.first();
    for (const Accounts::Who &who : accounts) {
        if (who.env == env) {
            chosen = &who;
            break;
        }
    }
    return { chosen->email, chosen->name.isEmpty() ? chosen->email : chosen->name };
}

QString FeedbackPost::loginFullName()
{
    // getpwuid_r: the post is built on a pool thread.
    long size = ::sysconf(_SC_GETPW_R_SIZE_MAX);
    // sysconf reports -1 when the system sets no limit, and a fixed 16384-byte buffer is used
    // then.
    std::vector<char> buffer(size > 0 ? size_t(size) : 16384);
    passwd entry {};
    passwd *found = nullptr;
    // A failed lookup or an unknown user gives an empty name, not an error.
    if (::getpwuid_r(::getuid(), &entry, buffer.data(), buffer.size(), &found) != 0 || !found)
        return QString();
    const QString gecos = QString::fromLocal8Bit(found->pw_gecos ? found->pw_gecos : "");
    // The GECOS field may hold several comma-separated parts; only the first, trimmed, is kept, so
    // "Full Name,Room 4,," becomes "Full Name".
    const QString full = gecos.section(u',', 0, 0).trimmed();
    return full.isEmpty() ? QString::fromLocal8Bit(found->pw_name) : full;
}

QByteArray FeedbackPost::body(const QString &text, const Author &author)
{
    return QJsonDocument(QJsonObject { { QStringLiteral("text"), text }, { QStringLiteral("email"), author.email },
                             { QStringLiteral("name"), author.name } })
        .toJson(QJsonDocument::Compact);
}

QString FeedbackPost::failureText(std::optional<int> status, int networkError)
{
    // A status means the service answered, so its number is reported and the network error is
    // ignored.
    if (status)
        return QStringLiteral("Slack said no (%1)").arg(*status);
    switch (QNetworkReply::NetworkError(networkError)) {
    case QNetworkReply::NoError:
        // NoError without a status is worded as an answer of 0.
        return QStringLiteral("Slack said no (0)");
    case QNetworkReply::ConnectionRefusedError:
        return QStringLiteral("the feedback service refused the connection");
    case QNetworkReply::HostNotFoundError:
        return QStringLiteral("the feedback service couldn't be found");
    case QNetworkReply::TimeoutError:
    case QNetworkReply::OperationCanceledError: // only the transfer time limit cancels a post
        return QStringLiteral("the request timed out");
    case QNetworkReply::SslHandshakeFailedError:
        return QStringLiteral("the secure connection failed");
    case QNetworkReply::RemoteHostClosedError:
        return QStringLiteral("the feedback service closed the connection");
    case QNetworkReply::NetworkSessionFailedError:
    case QNetworkReply::TemporaryNetworkFailureError:
        return QStringLiteral("the network is unavailable");
    case QNetworkReply::ProxyConnectionRefusedError:
    case QNetworkReply::ProxyConnectionClosedError:
    case QNetworkReply::ProxyNotFoundError:
    case QNetworkReply::ProxyTimeoutError:
    case QNetworkReply::ProxyAuthenticationRequiredError:
        return QStringLiteral("the proxy failed");
    default:
        return QStringLiteral("the network failed");
    }
}
