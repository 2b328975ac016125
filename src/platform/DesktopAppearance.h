#pragma once

#include <QDBusVariant>
#include <QObject>
#include <QString>
#include <QVariant>

#include <optional>

// The desktop's light or dark preference: the XDG desktop portal's "color-scheme" setting, followed as it
// changes. Only an explicit dark preference is dark; no preference, or no portal, is light.
class DesktopAppearance : public QObject
{
    Q_OBJECT

public:
    explicit DesktopAppearance(QObject *parent = nullptr);

    bool dark() const;

    // The portal's value: 1 prefers dark, 2 prefers light, anything else (0: no preference) says nothing.
    static std::optional<bool> darkFromScheme(const QVariant &value);

signals:
    void darkChanged();

private slots:
    // Qt's D-Bus layer hands a "v" argument over as QDBusVariant: a slot taking QVariant is never called.
    void settingChanged(const QString &group, const QString &key, const QDBusVariant &value);

private:
    void setPortalDark(std::optional<bool> dark);

    std::optional<bool> m_portalDark;
};
