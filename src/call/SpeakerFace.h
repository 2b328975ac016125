#pragma once

#include "call/Subject.h"

#include <QString>
#include <QStringList>

#include <optional>

// Matches speakers to the pictures in the wiki's people/avatars folder. Main thread only.
namespace SpeakerFace {
// WikiHome::root()/people/avatars, fixed at first use.
QString dir();
// The person for a user id and display name; the folder is listed again when 30 s have passed.
Subject subject(std::optional<qint64> id, const QString &name, double now);
Subject subject(std::optional<qint64> id, const QString &name);
// The same against a given listing.
Subject subject(std::optional<qint64> id, const QString &name, const QString &dir, const QStringList &files);
// The name lowercased, cut at everything that is neither a letter nor a number, joined with "-".
QString slug(const QString &name);
// The first letters of the first two blank-separated words, uppercased.
QString initials(const QString &name);
// Forgets the folder and its listing, so the next use reads WikiHome::root() again.
void resetForTesting();
}
