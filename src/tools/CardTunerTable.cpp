/*
 * Defines the tuner's controls as one static table of titled sections, each control tying a title
 * to a member pointer into CardStyleValues together with a range and step or a list of options.
 * The anonymous-namespace helpers fill only the fields of their own kind, leaving the others at
 * their defaults. TunerControl converts between stored values and whole slider steps by counting
 * steps from min. valueText formats a slider's reading, status picks the export bar's text, and
 * samples builds the fixed notes the preview draws.
 */
#include "tools/CardTunerTable.h"

#include <cmath>

namespace {

using Options = QList<QPair<QString, QString>>;
using V = CardStyleValues;

// A slider's reading defaults to no unit and non-percent display; only `number` is set among the
// three member pointers.
TunerControl slider(const char *title, double V::*field, double min, double max, double step, bool percent = false,
    const char *unit = "")
{
    TunerControl c;
    c.kind = TunerControl::Kind::slider;
    c.title = QString::fromUtf8(title);
    c.number = field;
    c.min = min;
    c.max = max;
    c.step = step;
    c.percent = percent;
    c.unit = QString::fromUtf8(unit);
    return c;
}

// Hundredths shown as a percentage: Darkening 0–0.95 gets 95 steps.
TunerControl percent(const char *title, double V::*field, double min, double max)
{
    return slider(title, field, min, max, 0.01, true);
}

TunerControl choice(const char *title, QString V::*field, Options options)
{
    TunerControl c;
    c.kind = TunerControl::Kind::choice;
    c.title = QString::fromUtf8(title);
    c.text = field;
    c.options = std::move(options);
    return c;
}

TunerControl toggle(const char *title, bool V::*field)
{
    TunerControl c;
    c.kind = TunerControl::Kind::toggle;
    c.title = QString::fromUtf8(title);
    c.flag = field;
    return c;
}

// Keeps the pairs in the given order as (stored value, shown label).
Options options(std::initializer_list<std::pair<const char *, const char *>> pairs)
{
    Options list;
    for (const auto &[value, label] : pairs)
        list.append({ QString::fromUtf8(value), QString::fromUtf8(label) });
    return list;
}

} // namespace

int TunerControl::steps() const
{
    // Rounded so float error in the division cannot lose a step: (1 − 0.3) / 0.01 may come out
    // just under 70, which truncation would make 69.
    return int(std::lround((max - min) / step));
}

int TunerControl::stepOf(double value) const
{
    // A NaN or infinite value shows at step 0.
    if (!std::isfinite(value))
        return 0;
    // Nearest step, clamped to the range: a Width of 302 gives lround(0.5) = 1, and 1000 clamps to
    // 65.
    return std::clamp(int(std::lround((value - min) / step)), 0, steps());
}

double TunerControl::valueAt(int index) const
{
    // Counting in whole steps from zero and dividing by the steps per unit keeps 0.01 × 59 at 0.59.
    const double perUnit = 1 / step;
    // Example for Body brightness: perUnit = 100 and first = 30, so index 29 gives 59 / 100 =
    // 0.59; indices outside 0…steps() clamp to min or max.
    const long first = std::lround(min * perUnit);
    return double(first + std::clamp(index, 0, steps())) / perUnit;
}

const QList<TunerSection> &CardTunerTable::sections()
{
    // Built once on first use, and the order here is the form's order. Each title must be unique
    // across all sections, since the tuner keys its widgets and value labels by title alone.
    static const QList<TunerSection> table {
        { QStringLiteral("Layout"),
            {
                slider("Width", &V::width, 300, 560, 4),
                slider("Padding", &V::padding, 6, 32, 1),
                slider("Corner radius", &V::cornerRadius, 0, 40, 1),
                slider("Gap between cards", &V::gap, 0, 30, 1),
                slider("Spacing inside", &V::innerSpacing, 2, 24, 1),
            } },
        { QStringLiteral("Type"),
            {
                choice("Typeface", &V::fontDesign,
                    options({ { "default", "Default" }, { "serif", "Serif" }, { "monospaced", "Monospaced" } })),
                slider("Title size", &V::titleSize, 11, 24, 0.5),
                choice("Title weight", &V::titleWeight,
                    options({ { "regular", "Regular" }, { "medium", "Medium" }, { "semibold", "Semibold" },
                        { "bold", "Bold" }, { "heavy", "Heavy" } })),
                slider("Body size", &V::bodySize, 10, 20, 0.5),
                slider("Line spacing", &V::lineSpacing, 0, 8, 0.5),
                percent("Body brightness", &V::bodyOpacity, 0.3, 1),
                percent("Sources and prompts", &V::detailOpacity, 0.2, 1),
                percent("Controls", &V::controlOpacity, 0.2, 1),
            } },
        { QStringLiteral("Surface"),
            {
                choice("Material", &V::material,
                    options({ { "glass", "Liquid Glass" }, { "clearGlass", "Clear Glass" }, { "hud", "HUD blur" },
                        { "solid", "Solid" } })),
                percent("Darkening", &V::dim, 0, 0.95),
                choice("Tint the surface", &V::surfaceTint,
                    options({ { "none", "Only alerts" }, { "accent", "Accent" }, { "kind", "By kind" } })),
                percent("Tint strength", &V::tintStrength, 0, 0.7),
                percent("Edge", &V::border, 0, 0.5),
                slider("Extra shadow", &V::shadow, 0, 30, 1),
            } },
        { QStringLiteral("Colour"),
            {
                choice("Accent", &V::accent,
                    options({ { "system", "System" }, { "blue", "Blue" }, { "purple", "Purple" }, { "pink", "Pink" },
                        { "red", "Red" }, { "orange", "Orange" }, { "yellow", "Yellow" }, { "green", "Green" },
                        { "teal", "Teal" }, { "graphite", "Graphite" } })),
                toggle("Running notes and options in teal", &V::kindColours),
            } },
        { QStringLiteral("Icons"),
            {
                choice("Show", &V::icons,
                    options({ { "none", "None" }, { "kinds", "Alerts, notes, options" }, { "all", "Every card" } })),
                choice("Style", &V::iconStyle,
                    options({ { "plain", "Plain" }, { "tinted", "Tinted tile" }, { "filled", "Filled tile" } })),
                slider("Size", &V::iconSize, 9, 22, 0.5),
                choice("Ordinary card's icon", &V::plainSymbol,
                    options({ { "sparkles", "Sparkles" }, { "lightbulb", "Light bulb" }, { "info.circle", "Info" },
                        { "text.bubble", "Speech bubble" }, { "star", "Star" }, { "bolt", "Bolt" },
                        { "wand.and.stars", "Wand" }, { "brain", "Brain" } })),
            } },
        { QStringLiteral("Controls"),
            {
                percent("Footer icons at rest", &V::controlsAtRest, 0, 1),
                choice("Action buttons", &V::actionStyle,
                    options({ { "bordered", "Bordered" }, { "glass", "Glass" }, { "plain", "Plain text" } })),
                choice("Pin", &V::pinPlace,
                    options({ { "beside", "Beside the close button" }, { "corner", "In the corner (close on hover)" },
                        { "footer", "In the footer" }, { "title", "After the title" } })),
                toggle("Keyboard hints", &V::keyHints),
                choice("Time left", &V::countdown,
                    options({ { "hairline", "Hairline" }, { "edge", "Bar along the edge" }, { "none", "None" } })),
                toggle("Lift on hover", &V::hoverLift),
            } },
        { QStringLiteral("Behaviour"),
            {
                slider("Seconds on screen", &V::lifetime, 5, 120, 1, false, " s"),
                slider("Fading cards at once", &V::maxShown, 1, 6, 1),
            } },
    };
    return table;
}

QString CardTunerTable::valueText(double value, double step, bool percent, const QString &unit)
{
    if (percent) {
        // Rounded, not truncated: 0.29 × 100 lies just below 29.
        return QString::number(std::lround(value * 100)) + QLatin1Char('%');
    }
    // Fractional steps show one decimal, e.g. 13.5; whole steps drop the fraction and append the
    // unit, e.g. a lifetime of 30 reads "30 s".
    if (step < 1)
        return QString::asprintf("%.1f", value) + unit;
    // Truncated, so a value off a whole step shows its integer part: a width of 302.9 reads 302.
    return QString::number(static_cast<long long>(std::trunc(value))) + unit;
}

QList<PadNote> CardTunerTable::samples(double at)
{
    // Each note gets the given time, a distinct id and a title; everything else stays at PadNote's
    // defaults.
    auto note = [at](const char *id, const QString &title) {
        PadNote n;
        n.id = QString::fromUtf8(id);
        n.at = at;
        n.title = title;
        return n;
    };
    QList<PadNote> list;

    // The first note carries a link, a source and a copy action, so the fullest card leads the
    // column and, with hints on, takes the keys.
    PadNote stripe = note("tuner-stripe", QStringLiteral("Stripe retries for 72 h, not 24 h"));
    stripe.body = QStringLiteral("Maya said 24 h, but in live mode Stripe resends a failed webhook for up to three "
                                 "days.");
    stripe.links = { { QStringLiteral("Stripe docs"), QStringLiteral("https://docs.stripe.com/webhooks#retries") } };
    stripe.sources = { QStringLiteral("Maya on the call, 09:42") };
    stripe.actions = { PadAction::copy(QStringLiteral("Copy the retry schedule"), QString()) };
    list << stripe;

    // A title-only card shows the plainest layout.
    list << note("tuner-plain", QStringLiteral("Jonas owns the billing migration"));

    PadNote alert = note("tuner-alert", QStringLiteral("Refresh token is written to the logs"));
    alert.body = QStringLiteral("auth/refresh.ts:52 logs the whole GitHub response, token included. Anyone with log "
                                "access can sign in as the user.");
    // Marked as an alert, the only one among the samples.
    alert.alert = true;
    list << alert;

    PadNote run = note("tuner-do", QStringLiteral("Refresh has no retry"));
    run.body = QStringLiteral("One GitHub 502 signs the user out.");
    run.sources = { QStringLiteral("auth/refresh.ts:41") };
    run.actions = { PadAction::run(QStringLiteral("Create a Linear issue for a follow-up PR"),
        QStringLiteral("Create a Linear issue titled \"Retry token refresh\": the refresh code signs the user out "
                       "after a single failed refresh.")) };
    list << run;

    PadNote goals = note("tuner-goals", QStringLiteral("This week's goals"));
    goals.body = QStringLiteral("- Maya: ship the cards\n- Jonas: progressive disclosure\n- Priya: the Windows beta");
    // A running note, which the teal kind-colour toggle affects.
    goals.running = true;
    list << goals;

    PadNote options = note("tuner-options", QStringLiteral("Where to keep the call's cards"));
    PadOption dock;
    dock.name = QStringLiteral("A list on the dock");
    dock.pros = { QStringLiteral("one click away") };
    PadOption window;
    window.name = QStringLiteral("The notebook window");
    window.pros = { QStringLiteral("everything in order") };
    window.cons = { QStringLiteral("takes a fifth of the screen") };
    // The second option is dropped, so an option's dropped state appears in the preview.
    window.state = PadOption::State::dropped;
    options.options = { dock, window };
    list << options;

    PadNote down = note("tuner-down", QStringLiteral("Postgres 17 is already on staging"));
    down.body = QStringLiteral("Upgraded on Nov 18; prod is still on 16.");
    // Voted down: the tuner turns on reasons for this card only.
    down.vote = false;
    list << down;
    return list;
}

QString CardTunerTable::status(bool savedNote, const CardStyleValues &live, const CardStyleValues &saved)
{
    // The Saved note takes priority, so while it lasts it shows even if the values have been
    // edited since; otherwise differing values read Unsaved changes, and matching values show
    // nothing.
    if (savedNote)
        return QStringLiteral("Saved");
    if (live != saved)
        return QStringLiteral("Unsaved changes");
    return QString();
}
