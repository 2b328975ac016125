/*
 * Sends a feedback post in two stages: send() finds the author and builds the body on a pool
 * thread, then queues post() back onto the application's thread, where a hand-written HTTP/1.1
 * request goes out over a QSslSocket. Inside post() the handlers share the bytes read so far and
 * an ended flag, so whichever of timeout, socket error, disconnect or a complete status line comes
 * first settles the post once. finished() then carries nothing for a 2xx answer, else a sentence
 * from FeedbackPost::failureText.
 */
#include "tools/FeedbackSender.h"

#include "setup/Accounts.h"
#include "tools/FeedbackPost.h"

#include <QCoreApplication>
#include <QLoggingCategory>
#include <QNetworkReply>
#include <QPointer>
#include <QSslConfiguration>
#include <QSslSocket>
#include <QThreadPool>
#include <QTimer>

#include <memory>

namespace {
Q_LOGGING_CATEGORY(lcFeedback, "app.quarn.mellowin.feedback")
}

FeedbackSender::FeedbackSender(QObject *parent)
    : QObject(parent)
{ }

void FeedbackSender::send(const QUrl &endpoint, const Draft &draft)
{
    // Captured as a guarded pointer: if the sender is destroyed before the pool task ends, it
    // reads null and the queued post is dropped without a signal.
    const QPointer<FeedbackSender> self(this);
    // Account discovery and the password lookup run here, off the main thread; endpoint and draft
    // are captured by value.
    QThreadPool::globalInstance()->start([self, endpoint, draft] {
        const FeedbackPost::Author author
            = FeedbackPost::author(Accounts::discover(), draft.env, FeedbackPost::loginFullName());
        const QString context
            = FeedbackPost::contextLine(draft.label, FeedbackPost::build(), FeedbackPost::system(), draft.call);
        const QByteArray body
            = FeedbackPost::body(FeedbackPost::text(draft.feedback, context, draft.cardLines), author);
        // The application outlives every sender; the sender may be gone by the time this runs.
        QMetaObject::invokeMethod(
            QCoreApplication::instance(),
            [self, endpoint, body] {
                if (self)
                    self->post(endpoint, body);
            },
            Qt::QueuedConnection);
    });
}

namespace {

// Maps socket errors onto the reply errors that FeedbackPost::failureText words, so both paths
// read alike; unlisted ones become UnknownNetworkError and get the general sentence.
QNetworkReply::NetworkError networkError(QAbstractSocket::SocketError error)
{
    switch (error) {
    case QAbstractSocket::ConnectionRefusedError:
        return QNetworkReply::ConnectionRefusedError;
    case QAbstractSocket::HostNotFoundError:
        return QNetworkReply::HostNotFoundError;
    case QAbstractSocket::SocketTimeoutError:
        return QNetworkReply::TimeoutError;
    case QAbstractSocket::RemoteHostClosedError:
        return QNetworkReply::RemoteHostClosedError;
    case QAbstractSocket::SslHandshakeFailedError:
    case QAbstractSocket::SslInternalError:
    case QAbstractSocket::SslInvalidUserDataError:
        return QNetworkReply::SslHandshakeFailedError;
    case QAbstractSocket::NetworkError:
        return QNetworkReply::TemporaryNetworkFailureError;
    case QAbstractSocket::ProxyConnectionRefusedError:
        return QNetworkReply::ProxyConnectionRefusedError;
    case QAbstractSocket::ProxyConnectionClosedError:
        return QNetworkReply::ProxyConnectionClosedError;
    case QAbstractSocket::ProxyNotFoundError:
        return QNetworkReply::ProxyNotFoundError;
    case QAbstractSocket::ProxyConnectionTimeoutError:
        return QNetworkReply::ProxyTimeoutError;
    case QAbstractSocket::ProxyAuthenticationRequiredError:
        return QNetworkReply::ProxyAuthenticationRequiredError;
    default:
        return QNetworkReply::UnknownNetworkError;
    }
}

// The final status of an answer's head so far: none while it is incomplete; informational answers (1xx) are
// passed over. -1 when the head is not an answer at all.
std::optional<int> finalStatus(const QByteArray &head)
{
    // Walks the head one block at a time: for "HTTP/1.1 100 Continue", a blank line, then
    // "HTTP/1.1 204 No Content", the 100 is skipped by jumping past its blank line and 204 is
    // returned once its own line ends in CRLF.
    qsizetype at = 0;
    for (;;) {
        const qsizetype lineEnd = head.indexOf("\r\n", at);
        if (lineEnd < 0)
            return std::nullopt;
        const QList<QByteArray> parts = head.mid(at, lineEnd - at).split(' ');
        bool number = false;
        const int status = parts.size() >= 2 ? parts.at(1).toInt(&number) : 0;
        // A first line without HTTP/ and a number from 100 to 999 is no HTTP answer, so the caller
        // fails at once instead of waiting.
        if (!parts.at(0).startsWith("HTTP/") || !number || status < 100 || status > 999)
            return -1;
        if (status >= 200)
            return status;
        // An informational block ends only at its blank line; until that arrives the final status
        // cannot be looked for.
        const qsizetype headEnd = head.indexOf("\r\n\r\n", at);
        if (headEnd < 0)
            return std::nullopt;
        at = headEnd + 4;
    }
}

} // namespace

void FeedbackSender::post(const QUrl &endpoint, const QByteArray &body)
{
    // The post speaks HTTP/1.1 on a socket of its own, on this thread: once the status line has come, or the post
    // gives up, the connection is dropped there and then and nothing more is read. A body that never ends costs
    // nothing, and no reader thread goes on after the answer.
    auto *socket = new QSslSocket(this);
    socket->setReadBufferSize(maxReplyBytes);
    auto *limit = new QTimer(socket);
    limit->setSingleShot(true);
    auto head = std::make_shared<QByteArray>();
    auto ended = std::make_shared<bool>(false);
    const auto finish = [this, socket, ended](std::optional<int> status, QNetworkReply::NetworkError error) {
        // The first outcome wins; any later timeout, error or disconnect returns here.
        if (std::exchange(*ended, true))
            return;
        // Disconnects before aborting, so signals the socket raises while torn down reach none of
        // the handlers.
        QObject::disconnect(socket, nullptr, this, nullptr);
        socket->abort();
        socket->deleteLater();
        if (status && *status >= 200 && *status <= 299) {
            qCInfo(lcFeedback) << "feedback sent";
            emit finished(std::nullopt);
            return;
        }
        const QString failure = FeedbackPost::failureText(status, int(error));
        // Neither the address nor the network library's message: both carry the endpoint's token.
        qCWarning(lcFeedback) << "feedback not sent:" << failure;
        emit finished(failure);
    };
    connect(limit, &QTimer::timeout, this, [finish] { finish(std::nullopt, QNetworkReply::TimeoutError); });
    connect(socket, &QAbstractSocket::errorOccurred, this,
        [finish](QAbstractSocket::SocketError error) { finish(std::nullopt, networkError(error)); });
    connect(socket, &QAbstractSocket::disconnected, this,
        [finish] { finish(std::nullopt, QNetworkReply::RemoteHostClosedError); });
    connect(socket, &QIODevice::readyRead, this, [socket, head, finish] {
        // Reads no more than one byte past maxReplyBytes in all, so a head that outgrows the limit
        // shows as larger than it and fails below.
        head->append(socket->read(maxReplyBytes + 1 - head->size()));
        const std::optional<int> status = finalStatus(*head);
        // -1 is finalStatus's mark for a non-HTTP head; none means keep waiting unless the limit
        // has been passed.
        if (status == -1)
            finish(std::nullopt, QNetworkReply::ProtocolFailure);
        else if (status)
            finish(status, QNetworkReply::NoError);
        else if (head->size() > maxReplyBytes)
            finish(std::nullopt, QNetworkReply::ProtocolFailure);
    });

    const bool secure = endpoint.scheme() == QLatin1String("https");
    // A URL without a port uses 443 for https and 80 for http.
    const quint16 port = quint16(endpoint.port(secure ? 443 : 80));
    QByteArray target = endpoint.path(QUrl::FullyEncoded).toLatin1();
    if (target.isEmpty())
        target = "/";
    if (endpoint.hasQuery())
        target += '?' + endpoint.query(QUrl::FullyEncoded).toLatin1();
    QByteArray host = endpoint.host(QUrl::FullyEncoded).toLatin1();
    if (host.contains(':'))
        host = '[' + host + ']'; // an IPv6 address
    // The Host header names the port only when the URL gave one, the default being implied.
    if (endpoint.port() != -1)
        host += ':' + QByteArray::number(port);
    // Started before connecting, so the limit covers the connection, the handshake and the wait
    // for the status line.
    limit->start(m_timeoutMs);
    if (secure && !m_extraCas.isEmpty()) {
        QSslConfiguration tls = socket->sslConfiguration();
        tls.addCaCertificates(m_extraCas);
        socket->setSslConfiguration(tls);
    }
    if (secure)
        socket->connectToHostEncrypted(endpoint.host(), port);
    else
        socket->connectToHost(endpoint.host(), port);
    // Kept until the connection (and its encryption) is up, then sent.
    socket->write("POST " + target + " HTTP/1.1\r\nHost: " + host
        + "\r\nContent-Type: application/json\r\nContent-Length: " + QByteArray::number(body.size())
        + "\r\nConnection: close\r\nUser-Agent: Mellowin\r\n\r\n" + body);
}
