#pragma once

#include <QString>

#include <optional>

class PreviewModel;

// Renders one main view (the cards, the dock, the setup view or the feedback form) into a PNG file and ends
// the process.
namespace NotebookShot {
// Exits with 0 when the image was written, 1 otherwise; prints nothing. Returns once the capture is scheduled.
void run(PreviewModel *model, const QString &path);
// Sends the process's standard output and error to nowhere: the mode writes nothing to them.
void silence();
}
