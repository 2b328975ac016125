#pragma once

#include <QObject>
#include <QVariant>

#include <optional>

// The desktop's light or dark preference: the XDG desktop portal's "color-scheme" setting when a portal
// answers (followed as it changes), otherwise the application palette's window colour.
class DesktopAppearance : public QObject
{
    Q_OBJECT

public:
    explicit DesktopAppearance(QObject *parent = nullptr);

    bool dark() const;

    // The portal's value: 1 prefers dark, 2 prefers light, anything else (0: no preference) says nothing.
    static std::optional<bool> darkFromScheme(const QVariant &value);
    // Dark when the palette's window colour is darker than middle grey.
    static bool darkFromPalette();

signals:
    void darkChanged();

private slots:
    void settingChanged(const QString &group, const QString &key, const QVariant &value);

private:
    void setPortalDark(std::optional<bool> dark);

    std::optional<bool> m_portalDark;
};
