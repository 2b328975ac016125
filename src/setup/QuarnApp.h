#pragma once

#include <QRect>
#include <QString>

#include <optional>

class QWidget;
class UrlOpener;

// Opening the host application's own links ("quarn://…") with the scheme of the variant this run serves.
namespace QuarnApp {
// Room left for the host's settings window beside ours.
inline constexpr int hostWidth = 720;
inline constexpr int gap = 12;

// Where our window goes so a host window 720 wide fits to its right with 12 on both sides of it: the
// window's frame, moved left when needed (never past the screen's left edge plus 12). Screen coordinates,
// y growing downward.
QRect placedBeside(const QRect &visible, const QRect &frame);
// The host settings link with "left" and "top" for the host's window: 12 right of our frame's right edge,
// level with its top.
QString withPosition(const QString &url, const QRect &frame);
// The link with "quarn://" replaced by the current variant's scheme.
QString withScheme(const QString &url, const QString &scheme);

// Opens a host link. For a settings page ("quarn://preferences…") the visible setup window, when there is
// one, first moves so the host's window fits beside it, and the link carries where that window goes.
// False when the text makes no link or the desktop refused it.
bool open(const QString &url, UrlOpener &opener);
}
