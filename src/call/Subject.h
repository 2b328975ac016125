#pragma once

#include <QString>

#include <optional>

// One person of a call as the transcript draws them.
struct Subject
{
    QString pageId; // stable identity ("speaker/<user id or name slug>"); also picks the colour
    QString name; // display name; the hover text
    QString initials; // up to two letters, shown without a picture
    std::optional<QString> avatarPath; // full path of the picture file, when one was found

    bool operator==(const Subject &) const = default;
};
