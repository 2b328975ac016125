#pragma once

#include <QPixmap>
#include <QString>

// The pictures of the settings panes. A picture shipped in the resources' "Settings" folder wins; otherwise the
// Agent pane's picture is drawn here, so the settings need no image files.
namespace PaneIcon {
// Side in pixels of the two sizes: "Small" in the sidebar, "Big" above the pane.
int side(const QString &size);
// "PaneIcon-<name>-<size>[-dark]@2x.png" from the resources' Settings folder (the dark one only when `dark`, the
// plain one otherwise and when the dark one is missing), else our own drawing of a known name, else none.
QPixmap image(const QString &name, const QString &size, bool dark);
// The program's own icon at the given side.
QPixmap appIcon(int side);
// Whether a palette draws dark, which picks the pictures' dark variants.
bool isDark(const QPalette &palette);
}
