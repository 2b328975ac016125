#pragma once

#include <QString>

// What the setup view says about one checklist row it lists: an icon, a title and why the step matters.
struct SetupStep
{
    QString symbol;
    QString title;
    QString why;

    bool operator==(const SetupStep &) const = default;

    // The step of a row id; the view lists only "cli", "voice", "claude" and "wiki", any other id gets the id as
    // its title.
    static SetupStep of(const QString &id);
};
