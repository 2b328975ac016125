#include "tools/FeedbackSender.h"

#include "setup/Accounts.h"
#include "tools/FeedbackPost.h"

#include <QCoreApplication>
#include <QLoggingCategory>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QPointer>
#include <QThreadPool>

#include <algorithm>
#include <memory>

namespace {
Q_LOGGING_CATEGORY(lcFeedback, "app.quarn.mellowin.feedback")
}

FeedbackSender::FeedbackSender(QObject *parent)
    : QObject(parent)
    , m_network(new QNetworkAccessManager(this))
{ }

void FeedbackSender::send(const QUrl &endpoint, const Draft &draft)
{
    const QPointer<FeedbackSender> self(this);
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

void FeedbackSender::post(const QUrl &endpoint, const QByteArray &body)
{
    QNetworkRequest request(endpoint);
    request.setHeader(QNetworkRequest::ContentTypeHeader, QStringLiteral("application/json"));
    request.setTransferTimeout(m_timeoutMs);
    QNetworkReply *reply = m_network->post(request, body);
    // A reply without end must not fill memory: what comes is dropped as it arrives, and past the limit the
    // reply is given up; its status has arrived by then and decides.
    reply->setReadBufferSize(maxReplyBytes);
    auto received = std::make_shared<qint64>(0);
    auto tooLong = std::make_shared<bool>(false);
    connect(reply, &QNetworkReply::readyRead, this, [reply, received, tooLong] {
        *received += std::max<qint64>(0, reply->skip(reply->bytesAvailable()));
        if (*received > maxReplyBytes && !*tooLong) {
            *tooLong = true;
            reply->abort();
        }
    });
    connect(reply, &QNetworkReply::finished, this, [this, reply, tooLong] {
        reply->deleteLater();
        const QVariant code = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute);
        const std::optional<int> status = code.isValid() ? std::optional(code.toInt()) : std::nullopt;
        if (*tooLong)
            qCWarning(lcFeedback) << "the feedback service's reply passed" << maxReplyBytes << "bytes; stopped reading";
        if (status && *status >= 200 && *status <= 299) {
            qCInfo(lcFeedback) << "feedback sent";
            emit finished(std::nullopt);
            return;
        }
        const QString failure = FeedbackPost::failureText(status, int(reply->error()));
        // Neither the address nor the network library's message: both carry the endpoint's token.
        qCWarning(lcFeedback) << "feedback not sent:" << failure;
        emit finished(failure);
    });
}
