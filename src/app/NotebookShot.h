#pragma once

#include <QString>

#include <optional>

class PreviewModel;

// Renders the floating cards of the followed notebook into an image file and ends the process.
namespace NotebookShot {
// The argument after the first occurrence of `flag`; none when absent or last.
std::optional<QString> value(const QString &flag);
// Exits with 0 when the image was written, 1 otherwise. Never returns to normal operation.
void run(PreviewModel *model, const QString &path);
}
