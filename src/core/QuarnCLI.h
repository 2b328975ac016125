#pragma once

#include <QString>

#include <optional>

// The user's answer to the host command-line tool's permission prompt, per host variant, and the
// gate every host command passes.
namespace QuarnCLI {
// The config.json key of a variant's answer: "quarnCLI" for prod, "quarnCLI.<env>" otherwise.
QString key(const QString &env);
// The recorded answer for the current variant ("allowed", "denied"), when one is a string.
std::optional<QString> answer();
// Whether the question is settled for the current variant.
bool asked();
// The gate before running a host command-line tool for that variant.
bool mayRun(const QString &env);
// Stores the answer for the current variant; none removes it.
void record(const std::optional<QString> &value);
// Links the current variant's tool into ~/.local/bin; none on success, else a message for the user.
std::optional<QString> install();
// Whether a failed host command was a refusal of the tool, from its output and error output.
bool refused(const QString &out, const QString &err);
}
