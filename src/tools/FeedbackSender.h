#pragma once

#include <QList>
#include <QObject>
#include <QSslCertificate>
#include <QString>
#include <QStringList>
#include <QUrl>

#include <optional>

// Sends feedback posts and reports how each went. Who a post is from is found off the main thread, because
// asking the host's tools may take seconds; the post itself goes out and is answered on the main thread. Main
// thread.
class FeedbackSender : public QObject
{
    Q_OBJECT
public:
    static constexpr int defaultTimeoutMs = 10000;
    // The most of a reply's head that is read for its status: the service answers in a few bytes.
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

    // The time a post may take, from the connection to the status line, before it fails.
    void setTimeoutMs(int ms) { m_timeoutMs = ms; }
    // Authorities to trust, for a server of the tests' own; a post to the real service sets none.
    void setExtraCaCertificates(const QList<QSslCertificate> &certificates) { m_extraCas = certificates; }

    // Finds the author, builds the post and sends it; finished() follows once.
    void send(const QUrl &endpoint, const Draft &draft);
    // Sends a finished body; finished() follows once.
    void post(const QUrl &endpoint, const QByteArray &body);

signals:
    // None after a 2xx answer; otherwise why the post failed (FeedbackPost::failureText).
    void finished(const std::optional<QString> &failure);

private:
    int m_timeoutMs = defaultTimeoutMs;
    QList<QSslCertificate> m_extraCas;
};
