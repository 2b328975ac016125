#pragma once

#include <QString>
#include <QUrl>

#include <optional>

// An address that opens a new message in the user's mail program; none when the text is not a URL.
std::optional<QUrl> mailto(const QString &to, const QString &subject, const QString &body);
