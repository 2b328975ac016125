/*
 * Flags bundles a QCommandLineParser with one option for each LaunchFlags field. parse builds a
 * fresh Flags, parses leniently, and copies into LaunchFlags whether each switch is present and
 * the first value of each valued option. current caches the parse of the application's arguments
 * in a function-local static on first use, so that call fixes the flags for the whole process.
 * helpText builds its own parser from the same options, so the help always lists exactly what
 * parse reads.
 */
#include "app/LaunchFlags.h"

#include <QCommandLineParser>
#include <QCoreApplication>

namespace {

// The parser is declared first and so constructed first. The options are added in the constructor
// body, once every member exists.
struct Flags
{
    QCommandLineParser parser;
    // An option built without a value name is a plain switch. Options given a third argument, such
    // as host below, take a value.
    QCommandLineOption live { QStringLiteral("live"),
        QStringLiteral("Follow the host's calls (without it: preview).") };
    QCommandLineOption host { QStringLiteral("host"), QStringLiteral("Serve one host variant."),
        QStringLiteral("staging|dev") };
    QCommandLineOption setup { QStringLiteral("setup"), QStringLiteral("Open the setup window.") };
    QCommandLineOption tuner { QStringLiteral("tuner"), QStringLiteral("Open the card tuner.") };
    QCommandLineOption settings { QStringLiteral("settings"), QStringLiteral("Open the settings (preview).") };
    QCommandLineOption dock { QStringLiteral("dock"),
        QStringLiteral("Put the strip into a demonstration state (preview): transcript, cards, recap-error, ask, "
                       "ask-empty, problem, working."),
        QStringLiteral("name") };
    QCommandLineOption shot { QStringLiteral("shot"),
        QStringLiteral("Render the followed notebook's cards into a PNG image and exit (0, or 1 when no image was "
                       "written)."),
        QStringLiteral("file") };
    QCommandLineOption shotSize { QStringLiteral("shot-size"), QStringLiteral("The picture's size."),
        QStringLiteral("WxH") };
    QCommandLineOption shotWait { QStringLiteral("shot-wait"), QStringLiteral("Wait before drawing."),
        QStringLiteral("seconds") };
    QCommandLineOption shotBackdrop { QStringLiteral("shot-backdrop"), QStringLiteral("The backdrop's tone."),
        QStringLiteral("light|dark") };
    QCommandLineOption shotHover { QStringLiteral("shot-hover"), QStringLiteral("Draw the cards hovered.") };
    QCommandLineOption shotReasons { QStringLiteral("shot-reasons"),
        QStringLiteral("Draw voted-down cards with their reasons open.") };
    QCommandLineOption shotOnScreen { QStringLiteral("shot-on-screen"),
        QStringLiteral("Read the window back from a real X11 screen.") };
    QCommandLineOption shotDock { QStringLiteral("shot-dock"),
        QStringLiteral("Draw the strip in a demonstration state."), QStringLiteral("name") };
    QCommandLineOption shotSetup { QStringLiteral("shot-setup"),
        QStringLiteral("Draw the setup window over sample steps."), QStringLiteral("done|waiting|todo") };
    QCommandLineOption shotFeedback { QStringLiteral("shot-feedback"),
        QStringLiteral("Draw the feedback form holding a text."), QStringLiteral("text") };
    QCommandLineOption help { QStringLiteral("help"), QStringLiteral("Show this help and exit.") };

    Flags()
    {
        // Qt's own flags ("-platform offscreen") are single words, never bundles of one-letter flags.
        parser.setSingleDashWordOptionMode(QCommandLineParser::ParseAsLongOptions);
        parser.setApplicationDescription(QStringLiteral("A companion for the calls of Quarn."));
        parser.addOptions({ live, host, setup, tuner, settings, dock, shot, shotSize, shotWait, shotBackdrop, shotHover,
            shotReasons, shotOnScreen, shotDock, shotSetup, shotFeedback, help });
    }

    // values() lists every occurrence, and only the first is kept. For example, "--host dev --host
    // staging" gives "dev"; an absent option gives nullopt.
    std::optional<QString> first(const QCommandLineOption &option) const
    {
        const QStringList values = parser.values(option);
        return values.isEmpty() ? std::nullopt : std::optional(values.first());
    }
};

} // namespace

LaunchFlags LaunchFlags::parse(const QStringList &arguments)
{
    Flags flags;
    // Unknown flags and a missing value are not errors: what was understood still counts.
    flags.parser.parse(arguments);
    LaunchFlags out;
    out.live = flags.parser.isSet(flags.live);
    out.host = flags.first(flags.host);
    out.setup = flags.parser.isSet(flags.setup);
    out.tuner = flags.parser.isSet(flags.tuner);
    out.settings = flags.parser.isSet(flags.settings);
    out.dock = flags.first(flags.dock);
    out.help = flags.parser.isSet(flags.help);
    out.shot = flags.first(flags.shot);
    out.shotSize = flags.first(flags.shotSize);
    out.shotWait = flags.first(flags.shotWait);
    out.shotBackdrop = flags.first(flags.shotBackdrop);
    out.shotHover = flags.parser.isSet(flags.shotHover);
    out.shotReasons = flags.parser.isSet(flags.shotReasons);
    out.shotOnScreen = flags.parser.isSet(flags.shotOnScreen);
    out.shotDock = flags.first(flags.shotDock);
    out.shotSetup = flags.first(flags.shotSetup);
    out.shotFeedback = flags.first(flags.shotFeedback);
    return out;
}

const LaunchFlags &LaunchFlags::current()
{
    // The static is initialised once, and thread-safely, on the first call.
    static const LaunchFlags flags = parse(QCoreApplication::arguments());
    return flags;
}

QString LaunchFlags::helpText()
{
    // A fresh Flags is built only for its option list; no arguments are parsed.
    return Flags().parser.helpText();
}
