#pragma once

#include "call/SpokenLine.h"

#include <QImage>
#include <QList>
#include <QStringList>

class Dock;
class DockHost;

// Named looks of the strip and its side panel, shown without a call, an agent or a microphone: for design
// work (`--dock NAME`) and the screenshot mode.
namespace DockDemos {

// Every demo name, in the order they are tested.
QStringList names();
// Puts the dock into the named state at `now`; false (nothing changed) for an unknown name.
bool show(DockHost &host, Dock &dock, const QString &name, double now);
// The demo conversation: fourteen lines from 100 s before `now`, 12 s apart.
QList<SpokenLine> conversation(double now);

// The strip and whatever its side panel shows, drawn offscreen as they stand on a screen's right (or the
// dock's) edge, on a transparent background.
QImage render(DockHost &host, Dock &dock, bool dark, double now);

} // namespace DockDemos
