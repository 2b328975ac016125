#pragma once

#include <QByteArray>
#include <QJsonObject>
#include <QObject>
#include <QString>

#include <optional>

// The look shared by every card. Values are kept exactly as read so that saving never rewrites what the user
// wrote by hand; readers that need a usable number go through sanitized(), shownLimit() or lifetimeLimit().
struct CardStyleValues
{
    double width = 400;
    double padding = 18;
    double cornerRadius = 24;
    double gap = 12;
    double innerSpacing = 8;
    QString fontDesign = QStringLiteral("default");
    double titleSize = 16;
    QString titleWeight = QStringLiteral("semibold");
    double bodySize = 14;
    double lineSpacing = 1;
    double bodyOpacity = 1;
    double detailOpacity = 0.65;
    double controlOpacity = 0.8;
    QString material = QStringLiteral("clearGlass");
    double dim = 0.68;
    QString surfaceTint = QStringLiteral("accent");
    double tintStrength = 0.14;
    double border = 0.13;
    double shadow = 4;
    QString accent = QStringLiteral("system");
    bool kindColours = true;
    QString icons = QStringLiteral("kinds");
    QString iconStyle = QStringLiteral("tinted");
    double iconSize = 13;
    QString plainSymbol = QStringLiteral("sparkles");
    double controlsAtRest = 0.7;
    QString actionStyle = QStringLiteral("bordered");
    QString pinPlace = QStringLiteral("corner");
    bool keyHints = true;
    QString countdown = QStringLiteral("hairline");
    bool hoverLift = false;
    double lifetime = 30;
    double maxShown = 3;

    bool operator==(const CardStyleValues &) const = default;

    // The colours an accent name can select; the view side turns them into real colours.
    enum class AccentColor { system, blue, purple, pink, red, orange, yellow, green, teal, gray };

    // Font weight on the usual 100..900 scale (the numbers QFont::Weight uses).
    int weight() const;
    AccentColor accentColor() const;

    // Every number forced into a range a view can draw with; a non-finite number becomes its default.
    CardStyleValues sanitized() const;
    // sanitized().width without copying every field: the card panel asks for it every 0.05 s.
    double widthLimit() const;
    // The whole number of fading cards to show, 0..50.
    int shownLimit() const;
    // Seconds a fading card lives, 0 or more.
    double lifetimeLimit() const;

    // All 33 fields.
    QJsonObject toJson() const;
    // Fields missing or of the wrong type keep their defaults; nullopt when the document is not an object.
    static std::optional<CardStyleValues> fromJson(const QByteArray &document);
    static CardStyleValues fromJson(const QJsonObject &object);
};

class CardStyle : public QObject
{
    Q_OBJECT

public:
    // Loads the values from the given file; a missing or malformed file gives the defaults.
    explicit CardStyle(const QString &path, QObject *parent = nullptr);

    // The one style of the program, loaded from file() on first use.
    static CardStyle &shared();
    // Where the style is kept in the program's home folder.
    static QString file();

    const CardStyleValues &v() const { return m_v; }
    void setV(const CardStyleValues &values);
    const CardStyleValues &saved() const { return m_saved; }
    void setSaved(const CardStyleValues &values);

    // Makes saved equal to v and writes only the fields that differ from the defaults; with none the file
    // is removed. Failures to write are ignored: the values stay for this run.
    void save();

    // The text save() writes: the changed fields, indented with sorted keys, or "{}" when nothing changed.
    static QByteArray changes(const CardStyleValues &values);
    static CardStyleValues load(const QString &path);

signals:
    void vChanged();
    void savedChanged();

private:
    QString m_path;
    CardStyleValues m_v;
    CardStyleValues m_saved;
};
