#pragma once

#include <QString>

#include <optional>

// The user's wiki folder, chosen once for every host variant, and its link into the home folder.
namespace WikiHome {
// ~/.quarn-mellowin, shared by every host variant.
QString shared();
// shared()/settings.json, written by other software; its "wikiPath" names the wiki folder.
QString settings();
// MellowinHome::root()/wiki.
QString link();
// The folder "wikiPath" names when it is an absolute path (after trimming and expanding "~"),
// else shared()/wiki. Read on every call.
QString chosen();
// MELLOWIN_WIKI when set and not empty, else chosen().
QString root();
// Links the wiki into the home folder, carrying an older per-variant wiki over or moving it aside.
// Returns a message to log, or none when nothing was done. `now` (seconds since 1970) names a
// second aside folder.
std::optional<QString> linkUp(double now);
std::optional<QString> linkUp();
// True when nothing is at the path or the folder holds nothing but ".DS_Store" entries.
bool isEmpty(const QString &folder);
}
