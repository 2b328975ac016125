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

using namespace Qt::StringLiterals;

namespace {
std::mutex testLock;
std::optional<QString> testWebhook;
}

std::optional<QUrl> FeedbackPost::checkedEndpoint(const QString &address)
{
    if (address.isEmpty())
        return std::nullopt;
    const QUrl url(address, QUrl::StrictMode);
    if (!url.isValid() || url.host().isEmpty())
        return std::nullopt;
    if (url.scheme() == "https"_L1)
        return url;
    if (url.scheme() == "http"_L1) {
        const QHostAddress host(url.host());
        if (url.host() == "localhost"_L1 || (!host.isNull() && host.isLoopback()))
            return url;
    }
    return std::nullopt;
}

std::optional<QUrl> FeedbackPost::webhook()
{
    {
        std::lock_guard guard(testLock);
        if (testWebhook)
            return checkedEndpoint(*testWebhook);
    }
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
    return commit.isEmpty() ? u"unknown build"_s : commit;
}

QString FeedbackPost::system()
{
    return QSysInfo::prettyProductName();
}

QString FeedbackPost::contextLine(
    const QString &label, const QString &build, const QString &system, const std::optional<QString> &call)
{
    const QString dot = u" · "_s;
    QString line = label + dot + u"build "_s + build + dot + system;
    if (call)
        line += dot + u"call "_s + *call;
    return line;
}

QStringList FeedbackPost::cardLines(const QList<PadNote> &notes)
{
    QStringList lines;
    for (const PadNote &note : notes) {
        if (!note.vote) {
            lines << u"• "_s + note.title;
        } else if (*note.vote) {
            lines << u"👍 "_s + note.title;
        } else {
            QString line = u"👎 "_s + note.title;
            if (!note.reason.isEmpty())
                line += u" ("_s + QString(note.reason).replace(u'_', u' ') + u')';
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
        parts << QString::number(n) + u" card"_s + (n == 1 ? QString() : u"s"_s) + u" on this call:\n"_s
                + cardLines.join(u'\n');
    }
    return parts.join(u"\n\n"_s);
}

FeedbackPost::Author FeedbackPost::author(
    const QList<Accounts::Who> &accounts, const QString &env, const QString &loginName)
{
    if (accounts.isEmpty())
        return { QString(), loginName };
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
    std::vector<char> buffer(size > 0 ? size_t(size) : 16384);
    passwd entry {};
    passwd *found = nullptr;
    if (::getpwuid_r(::getuid(), &entry, buffer.data(), buffer.size(), &found) != 0 || !found)
        return QString();
    const QString gecos = QString::fromLocal8Bit(found->pw_gecos ? found->pw_gecos : "");
    const QString full = gecos.section(u',', 0, 0).trimmed();
    return full.isEmpty() ? QString::fromLocal8Bit(found->pw_name) : full;
}

QByteArray FeedbackPost::body(const QString &text, const Author &author)
{
    return QJsonDocument(QJsonObject { { u"text"_s, text }, { u"email"_s, author.email }, { u"name"_s, author.name } })
        .toJson(QJsonDocument::Compact);
}

QString FeedbackPost::failureText(std::optional<int> status, int networkError)
{
    if (status)
        return u"Slack said no (%1)"_s.arg(*status);
    switch (QNetworkReply::NetworkError(networkError)) {
    case QNetworkReply::NoError:
        return u"Slack said no (0)"_s;
    case QNetworkReply::ConnectionRefusedError:
        return u"the feedback service refused the connection"_s;
    case QNetworkReply::HostNotFoundError:
        return u"the feedback service couldn't be found"_s;
    case QNetworkReply::TimeoutError:
    case QNetworkReply::OperationCanceledError: // only the transfer time limit cancels a post
        return u"the request timed out"_s;
    case QNetworkReply::SslHandshakeFailedError:
        return u"the secure connection failed"_s;
    case QNetworkReply::RemoteHostClosedError:
        return u"the feedback service closed the connection"_s;
    case QNetworkReply::NetworkSessionFailedError:
    case QNetworkReply::TemporaryNetworkFailureError:
        return u"the network is unavailable"_s;
    case QNetworkReply::ProxyConnectionRefusedError:
    case QNetworkReply::ProxyConnectionClosedError:
    case QNetworkReply::ProxyNotFoundError:
    case QNetworkReply::ProxyTimeoutError:
    case QNetworkReply::ProxyAuthenticationRequiredError:
        return u"the proxy failed"_s;
    default:
        return u"the network failed"_s;
    }
}
