/*
 * Reads, checks and writes the shared card look. One table of JSON keys, member pointers and
 * numeric ranges drives the JSON conversion both ways and the range checks, so each field of
 * CardStyleValues needs exactly one row there, in field order. CardStyle keeps the values in use
 * (v) and the last saved ones (saved). save() copies v into saved and writes only the fields that
 * differ from the defaults. A missing file, a file that fails to parse or a field of the wrong
 * type falls back to the defaults.
 */
#include "notebook/CardStyle.h"

#include "core/Log.h"
#include "core/MellowinHome.h"
#include "core/PrivateFiles.h"
#include "core/Property.h"
#include "core/SafeSave.h"
#include "core/SmallFile.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QHash>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonValue>

#include <algorithm>
#include <cmath>
#include <limits>
#include <variant>

namespace {

using Member = std::variant<double CardStyleValues::*, QString CardStyleValues::*, bool CardStyleValues::*>;

// One row per field: the JSON key, the member it maps to, and for numbers the range sane() clamps
// into; string and bool rows leave the range at zero and never use it.
struct Field
{
    const char *key;
    Member member;
    // The range a view can work with; only numbers use it.
    double low = 0;
    double high = 0;
};

// As an upper bound it leaves the value bounded only from below; a stored infinity still fails the
// isfinite check in sane() and falls back to the default.
constexpr double unlimited = std::numeric_limits<double>::infinity();

// Table order is the order of the fields of CardStyleValues.
const Field fields[] = {
    { "width", &CardStyleValues::width, 120, 2000 },
    { "padding", &CardStyleValues::padding, 0, 200 },
    { "cornerRadius", &CardStyleValues::cornerRadius, 0, 500 },
    { "gap", &CardStyleValues::gap, 0, 500 },
    { "innerSpacing", &CardStyleValues::innerSpacing, 0, 200 },
    { "fontDesign", &CardStyleValues::fontDesign },
    { "titleSize", &CardStyleValues::titleSize, 4, 144 },
    { "titleWeight", &CardStyleValues::titleWeight },
    { "bodySize", &CardStyleValues::bodySize, 4, 144 },
    { "lineSpacing", &CardStyleValues::lineSpacing, 0, 100 },
    { "bodyOpacity", &CardStyleValues::bodyOpacity, 0, 1 },
    { "detailOpacity", &CardStyleValues::detailOpacity, 0, 1 },
    { "controlOpacity", &CardStyleValues::controlOpacity, 0, 1 },
    { "material", &CardStyleValues::material },
    { "dim", &CardStyleValues::dim, 0, 1 },
    { "surfaceTint", &CardStyleValues::surfaceTint },
    { "tintStrength", &CardStyleValues::tintStrength, 0, 1 },
    { "border", &CardStyleValues::border, 0, 1 },
    { "shadow", &CardStyleValues::shadow, 0, 100 },
    { "accent", &CardStyleValues::accent },
    { "kindColours", &CardStyleValues::kindColours },
    { "icons", &CardStyleValues::icons },
    { "iconStyle", &CardStyleValues::iconStyle },
    { "iconSize", &CardStyleValues::iconSize, 4, 144 },
    { "plainSymbol", &CardStyleValues::plainSymbol },
    { "controlsAtRest", &CardStyleValues::controlsAtRest, 0, 1 },
    { "actionStyle", &CardStyleValues::actionStyle },
    { "pinPlace", &CardStyleValues::pinPlace },
    { "keyHints", &CardStyleValues::keyHints },
    { "countdown", &CardStyleValues::countdown },
    { "hoverLift", &CardStyleValues::hoverLift },
    { "lifetime", &CardStyleValues::lifetime, 0, unlimited },
    { "maxShown", &CardStyleValues::maxShown, 0, 50 },
};
// Adding or dropping a row trips this check, so the count here and the header's "All 33 fields"
// must change together with the table.
static_assert(std::size(fields) == 33);

// NaN and ±infinity give the fallback; finite values are clamped, so a width of 5000 becomes 2000
// and one of 50 becomes 120.
double sane(double value, double fallback, double low, double high)
{
    if (!std::isfinite(value))
        return fallback;
    return std::clamp(value, low, high);
}

// A bare value is wrapped in an array because QJsonDocument serializes only arrays and objects.
QByteArray valueText(const QJsonValue &value)
{
    // Compared as text so that 400 and 400.0 count as the same value.
    return QJsonDocument(QJsonArray { value }).toJson(QJsonDocument::Compact);
}

} // namespace

int CardStyleValues::weight() const
{
    // Any other name, including the default "semibold", falls through to 600.
    if (titleWeight == QLatin1String("regular"))
        return 400;
    if (titleWeight == QLatin1String("medium"))
        return 500;
    if (titleWeight == QLatin1String("bold"))
        return 700;
    if (titleWeight == QLatin1String("heavy"))
        return 800;
    return 600;
}

CardStyleValues::AccentColor CardStyleValues::accentColor() const
{
    static const QHash<QString, AccentColor> named = {
        { QStringLiteral("blue"), AccentColor::blue },
        { QStringLiteral("purple"), AccentColor::purple },
        { QStringLiteral("pink"), AccentColor::pink },
        { QStringLiteral("red"), AccentColor::red },
        { QStringLiteral("orange"), AccentColor::orange },
        { QStringLiteral("yellow"), AccentColor::yellow },
        { QStringLiteral("green"), AccentColor::green },
        { QStringLiteral("teal"), AccentColor::teal },
        { QStringLiteral("graphite"), AccentColor::gray },
    };
    // Unknown names, including the default "system", give AccentColor::system; note that
    // "graphite" selects gray.
    return named.value(accent, AccentColor::system);
}

CardStyleValues CardStyleValues::sanitized() const
{
    const CardStyleValues defaults;
    CardStyleValues out = *this;
    for (const Field &field : fields) {
        // Only double members are checked; strings and bools pass through unchanged, even names no
        // view knows.
        if (const auto *number = std::get_if<double CardStyleValues::*>(&field.member))
            out.*(*number) = sane(this->*(*number), defaults.*(*number), field.low, field.high);
    }
    // Already clamped to 0..50 above, so flooring only drops the fraction: 3.7 becomes 3.
    out.maxShown = std::floor(out.maxShown);
    return out;
}

double CardStyleValues::widthLimit() const
{
    // fields[0] is the width row; moving that row would silently change these bounds.
    return sane(width, CardStyleValues().width, fields[0].low, fields[0].high);
}

int CardStyleValues::shownLimit() const
{
    // The bounds 0..50 repeat the maxShown row rather than reading it from the table, so both must
    // change together; NaN gives the default 3.
    return int(std::floor(sane(maxShown, CardStyleValues().maxShown, 0, 50)));
}

double CardStyleValues::lifetimeLimit() const
{
    // A stored infinity gives the default 30, not an unlimited lifetime; large finite values are
    // kept.
    return sane(lifetime, CardStyleValues().lifetime, 0, unlimited);
}

QJsonObject CardStyleValues::toJson() const
{
    QJsonObject object;
    for (const Field &field : fields) {
        const QString key = QString::fromLatin1(field.key);
        // The lambda is instantiated once per member type, and T picks the matching branch at
        // compile time.
        std::visit(
            [&](auto member) {
                using T = std::remove_cvref_t<decltype(this->*member)>;
                if constexpr (std::is_same_v<T, double>) {
                    // JSON has no NaN or infinity; such a value is written as its default.
                    const double value = this->*member;
                    // A NaN width, for example, is written as 400.
                    object.insert(key, std::isfinite(value) ? value : CardStyleValues().*member);
                } else {
                    object.insert(key, this->*member);
                }
            },
            field.member);
    }
    return object;
}

CardStyleValues CardStyleValues::fromJson(const QJsonObject &object)
{
    CardStyleValues values;
    for (const Field &field : fields) {
        const QJsonValue value = object.value(QLatin1String(field.key));
        std::visit(
            [&](auto member) {
                using T = std::remove_cvref_t<decltype(values.*member)>;
                if constexpr (std::is_same_v<T, double>) {
                    // A value of the wrong type is ignored: "width": "400" as a string, or 1 for a
                    // bool field, keeps the default.
                    if (value.isDouble())
                        values.*member = value.toDouble();
                } else if constexpr (std::is_same_v<T, QString>) {
                    if (value.isString())
                        values.*member = value.toString();
                } else {
                    if (value.isBool())
                        values.*member = value.toBool();
                }
            },
            field.member);
    }
    return values;
}

std::optional<CardStyleValues> CardStyleValues::fromJson(const QByteArray &document)
{
    QJsonParseError error;
    const QJsonDocument parsed = QJsonDocument::fromJson(document, &error);
    // A document that parses but is not an object, such as an array, gives nullopt as well.
    if (error.error != QJsonParseError::NoError || !parsed.isObject())
        return std::nullopt;
    return fromJson(parsed.object());
}

CardStyle::CardStyle(const QString &path, QObject *parent)
    : QObject(parent)
    , m_path(path)
    , m_v(load(path))
    , m_saved(m_v)
{ }

CardStyle &CardStyle::shared()
{
    // The lambda runs once, on first use; C++ serializes that first initialization across threads.
    static CardStyle *const instance = [] {
        // Lives for the whole run on purpose; a static object would be destroyed after the application.
        auto *style = new CardStyle(file());
        // Gives the object the main thread's affinity even when first used from another thread;
        // with no application yet it stays on the creating thread.
        if (QCoreApplication::instance())
            style->moveToThread(QCoreApplication::instance()->thread());
        return style;
    }();
    return *instance;
}

QString CardStyle::file()
{
    return QDir(MellowinHome::root()).filePath(QStringLiteral("card-style.json"));
}

void CardStyle::setV(const CardStyleValues &values)
{
    Property::set(this, m_v, values, &CardStyle::vChanged);
}

void CardStyle::setSaved(const CardStyleValues &values)
{
    Property::set(this, m_saved, values, &CardStyle::savedChanged);
}

CardStyleValues CardStyle::load(const QString &path)
{
    const std::optional<QByteArray> bytes = SmallFile::read(path);
    if (!bytes)
        return {};
    // Both an unreadable file and an unparsable one end up as the defaults.
    return CardStyleValues::fromJson(*bytes).value_or(CardStyleValues());
}

QByteArray CardStyle::changes(const CardStyleValues &values)
{
    const QJsonObject mine = values.toJson();
    const QJsonObject defaults = CardStyleValues().toJson();
    QJsonObject kept;
    for (auto it = mine.begin(); it != mine.end(); ++it) {
        // A value read as 400.0 matches the default 400 here and is not written, because both
        // serialize to the same text.
        if (!defaults.contains(it.key()) || valueText(it.value()) != valueText(defaults.value(it.key())))
            kept.insert(it.key(), it.value());
    }
    if (kept.isEmpty())
        return QByteArrayLiteral("{}");
    // QJsonObject keeps its keys sorted, so the file comes out in key order.
    return QJsonDocument(kept).toJson(QJsonDocument::Indented);
}

void CardStyle::save()
{
    // saved is updated before writing, so it matches v even when the write below fails.
    setSaved(m_v);
    const QByteArray text = changes(m_v);
    // "{}" means every field is at its default; the file is removed instead, and the next load
    // gives the defaults anyway.
    if (text == "{}") {
        QFile::remove(m_path);
        return;
    }
    // The folder is created first, as the first save can happen before the home folder exists.
    PrivateFiles::makeFolder(QFileInfo(m_path).absolutePath());
    if (const std::optional<QString> failure = SafeSave::write(m_path, text))
        qCWarning(lcApp) << "the card style could not be saved:" << *failure;
}
