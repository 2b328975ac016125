#pragma once

#include <QString>
#include <QStringList>

#include <optional>
#include <utility>

// Markdown sections of the wiki's pages: reading, replacing a section's body, and committing pages.
namespace WikiSections {
// The page of that name in the wiki root; empty when it cannot be read. Bytes that are not UTF-8 are kept in
// the text as they were read, for write() to put back.
QString read(const QString &name);
// Writes the page atomically, bytes kept by read() as they were; none on success, else the error.
std::optional<QString> write(const QString &name, const QString &text);
// The first line starting with the heading and the first line after it starting with "## " (or the
// number of lines); none when no line starts with the heading.
std::optional<std::pair<qsizetype, qsizetype>> range(const QStringList &lines, const QString &heading);
// A section's lines below its heading as (guidance, body).
std::pair<QStringList, QStringList> split(const QStringList &lines);
// The section's body; none when the heading is missing.
std::optional<QString> body(const QString &text, const QString &heading);
// The page with the section's body replaced; none when the heading is missing.
std::optional<QString> replacing(const QString &text, const QString &heading, const QString &value);
// Commits the pages in the wiki's git repository with "[<date>] setup | <message>"; true when a
// commit was made.
bool commit(const QStringList &files, const QString &message);
// The same in the repository at `root`, dated `date` (year-month-day).
bool commit(const QString &root, const QStringList &files, const QString &message, const QString &date);
// Blank: nothing but spaces and tabs.
bool isBlank(const QString &line);
}

// Default text for the profile's empty "Role & working style" and "Standing constraints" sections.
namespace AboutDefaults {
// Common personal mail domains.
const QStringList &personal();
// "Acme (acme.com)" from the first e-mail address of the identity section that is on no personal domain.
std::optional<QString> company(const QString &text);
// The page with the empty sections filled; none when nothing changed.
std::optional<QString> fill(const QString &text);
}

// The profile step of every probe pass, and the learning run after setup.
namespace Profile {
// Fills me.md with the accounts (when the host runs and its tool is allowed), the machine's name and the
// default sections, committing each change. Blocking.
void fill(bool hostRunning);
// This machine's name.
QString machineName();
// mellowin-learn, once setup is done. Blocking; its outcome is ignored.
void learn();
}
