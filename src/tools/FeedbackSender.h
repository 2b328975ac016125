#pragma once

#include <QObject>
#include <QString>
#include <QStringList>
#include <QUrl>

#include <optional>

class QNetworkAccessManager;

// Sends feedback posts and reports how each went. Who a post is from is found off the main thread, because
// asking the host's tools may take seconds; the post itself goes out from the main thread. Main thread.
class FeedbackSender : public QObject
{
    Q_OBJECT
public:
    static constexpr int defaultTimeoutMs = 10000;
    // The most of a reply that is read: the service answers in a few bytes, and its status is what counts.
    static constexpr qint64 maxReplyBytes = 64 * 1024;

    // What the form hands over, taken on the main thread.
    struct Draft
    {
        QString feedback; // trimmed
        QString label; // the current host variant's label
        QString env; // and its env, to choose the account
        std::optional<QString> call; // the followed call
        QStringList cardLines; // empty when the cards are not included
    };

    explicit FeedbackSender(QObject *parent = nullptr);

    // The time the service may stay silent before the post fails.
    void setTimeoutMs(int ms) { m_timeoutMs = ms; }

    // Finds the author, builds the post and sends it; finished() follows once.
    void send(const QUrl &endpoint, const Draft &draft);
    // Sends a finished body; finished() follows once.
    void post(const QUrl &endpoint, const QByteArray &body);

signals:
    // None after a 2xx answer; otherwise why the post failed (FeedbackPost::failureText).
    void finished(const std::optional<QString> &failure);

private:
    QNetworkAccessManager *m_network = nullptr;
    int m_timeoutMs = defaultTimeoutMs;
};
