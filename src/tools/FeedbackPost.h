#pragma once

#include "notebook/PadNote.h"
#include "setup/Accounts.h"

#include <QByteArray>
#include <QList>
#include <QString>
#include <QStringList>
#include <QUrl>

#include <optional>

// What a feedback post says and where it goes. The endpoint is a secret of each build (its URL carries the
// trigger's token): it is never logged or shown, and no message carries it.
namespace FeedbackPost {

// The build's endpoint when it is usable; none when the build was given none.
std::optional<QUrl> webhook();
// An address as an endpoint: https, or plain http to this machine (tests); none otherwise.
std::optional<QUrl> checkedEndpoint(const QString &address);
// Points webhook() at another address for tests; none goes back to the build's own.
void setWebhookForTesting(const std::optional<QString> &address);

// The commit the program was built from, "unknown build" without one.
QString build();
// The running system's name and version ("Debian GNU/Linux 12 (bookworm)").
QString system();

// "Production · build 1a2b3c · Debian GNU/Linux 12 (bookworm) · call <id>", the call only when one is followed.
QString contextLine(
    const QString &label, const QString &build, const QString &system, const std::optional<QString> &call);
// One line per note, in order: a bullet, a thumb up, or a thumb down with its reason in words.
QStringList cardLines(const QList<PadNote> &notes);
// The trimmed feedback, the context line and, when there are card lines, the cards, joined by blank lines.
QString text(const QString &feedback, const QString &context, const QStringList &cardLines);

// Who the post is from.
struct Author
{
    QString email;
    QString name;

    bool operator==(const Author &) const = default;
};
// The first account of the host variant `env`, else the first account; its name, else its e-mail. Without
// accounts: no e-mail and `loginName`.
Author author(const QList<Accounts::Who> &accounts, const QString &env, const QString &loginName);
// The login user's full name from the password database (up to the first comma), else the login name.
QString loginFullName();

// {"text", "email", "name"}, compact.
QByteArray body(const QString &text, const Author &author);

// Why a post failed, in our own words (the network library's texts carry the address): what the service
// answered when it answered, else the kind of network error (a QNetworkReply::NetworkError).
QString failureText(std::optional<int> status, int networkError);

}
