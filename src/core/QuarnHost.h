#pragma once

#include <QList>
#include <QString>
#include <QStringList>

#include <optional>

// One variant of the host calling application (production, staging or dev).
struct QuarnHost
{
    QString env;
    QString label;
    QString bundleID;
    QString processName;
    QString cliName;
    QString socket;
    QString scheme;
    QString supportFolder;
    // The variant's installed application folder; set only for a pretended or embedded variant.
    std::optional<QString> appURL;

    bool operator==(const QuarnHost &) const = default;

    // The program serves this variant only.
    bool isEmbedded() const { return appURL.has_value(); }
    // This variant's command-line tool: the first executable `cliName` in cliDirs(); for production
    // also the tool inside the installed application.
    std::optional<QString> cliPath() const;

    // prod, staging, dev.
    static const QList<QuarnHost> &all();
    static std::optional<QuarnHost> byEnv(const QString &env);
    // The variants whose calls are followed: the current one when the program serves one, else all().
    static QList<QuarnHost> watched();
    // The variant this run serves; computed once (compute it at start, before other threads run:
    // a pretended variant exports MELLOWIN_HOST).
    static const QuarnHost &current();
    // The rule behind current(), for the given command line and program folder. Exports
    // MELLOWIN_HOST when a variant is pretended.
    static QuarnHost resolve(const QStringList &arguments, const QString &programFolder);
    // The variant named by "--host" or MELLOWIN_HOST, when its application is installed.
    static std::optional<QuarnHost> pretended(const QStringList &arguments);
    // The variant whose application holds the program in its "Helpers" folder.
    static std::optional<QuarnHost> embedded(const QString &programFolder);

    // MellowinHome::root()/quarn, the folder of the tool link made by linkCLI().
    static QString linkDir();
    // "/usr/local/bin", ~/.local/bin, linkDir().
    static QStringList cliDirs();
    // The first executable file of that name in cliDirs().
    static std::optional<QString> cliPath(const QString &named);
    // Links linkDir()/cliName of the current variant to the tool inside its application.
    static void linkCLI();

    // The folder of the installed application with this bundle id: a desktop entry "<bundleID>.desktop"
    // in the XDG applications folders, whose executable's folder is the application.
    static std::optional<QString> installedApp(const QString &bundleID);
    // The command-line tool inside an application folder: <app>/bin/quarn, whatever the variant.
    static QString toolIn(const QString &app);

    // Replaces current() (none restores the computed value).
    static void setCurrentForTesting(const std::optional<QuarnHost> &host);
};
