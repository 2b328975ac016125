#pragma once

#include <QString>
#include <QStringList>

#include <optional>

// The program's command-line flags. Flags it does not know, and a flag whose value is missing, are ignored;
// a flag given twice keeps its first value.
struct LaunchFlags
{
    bool live = false;
    std::optional<QString> host; // read by QuarnHost before the flags are parsed here
    bool setup = false;
    bool tuner = false;
    bool settings = false;
    std::optional<QString> dock;
    bool help = false;

    // Screenshot mode.
    std::optional<QString> shot;
    std::optional<QString> shotSize;
    std::optional<QString> shotWait;
    std::optional<QString> shotBackdrop;
    bool shotHover = false;
    bool shotReasons = false;
    bool shotOnScreen = false;
    std::optional<QString> shotDock;
    std::optional<QString> shotSetup;
    std::optional<QString> shotFeedback;

    // `arguments` starts with the program's own path.
    static LaunchFlags parse(const QStringList &arguments);
    // The program's own arguments, parsed once.
    static const LaunchFlags &current();
    // What --help prints.
    static QString helpText();
};
