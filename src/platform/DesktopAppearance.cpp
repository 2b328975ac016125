/*
 * Follows the desktop portal's color-scheme setting over the session D-Bus. The constructor
 * subscribes to SettingChanged and then issues one asynchronous Read; both the reply and later
 * signals pass through darkFromScheme into setPortalDark, which emits darkChanged only when the
 * resulting bool flips. When no session bus runs or it cannot be reached, nothing is subscribed
 * and dark stays false.
 */
#include "platform/DesktopAppearance.h"

#include <QDBusArgument>
#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusPendingCallWatcher>
#include <QDBusPendingReply>
#include <QDBusVariant>
#include <QFileInfo>

namespace {

const QString service = QStringLiteral("org.freedesktop.portal.Desktop");
const QString path = QStringLiteral("/org/freedesktop/portal/desktop");
const QString settings = QStringLiteral("org.freedesktop.portal.Settings");
const QString group = QStringLiteral("org.freedesktop.appearance");
const QString key = QStringLiteral("color-scheme");

// The portal wraps the value in one or two variants depending on its version.
QVariant unwrap(QVariant value)
{
    // At most three layers are peeled; the loop stops as soon as the value is neither a
    // QDBusVariant nor a QDBusArgument.
    for (int i = 0; i < 3; ++i) {
        if (value.canConvert<QDBusVariant>() && value.userType() == qMetaTypeId<QDBusVariant>())
            value = value.value<QDBusVariant>().variant();
        else if (value.userType() == qMetaTypeId<QDBusArgument>()) {
            QDBusVariant inner;
            // A QDBusArgument that still holds a marshalled variant is read out into a
            // QDBusVariant before unwrapping again.
            value.value<QDBusArgument>() >> inner;
            value = inner.variant();
        } else
            break;
    }
    return value;
}

// Only a session bus that already runs: an unset address would make the D-Bus library launch one.
bool sessionBusRuns()
{
    // A set address is taken as a bus to join.
    if (!qEnvironmentVariableIsEmpty("DBUS_SESSION_BUS_ADDRESS"))
        return true;
    const QString runtime = qEnvironmentVariable("XDG_RUNTIME_DIR");
    // Otherwise only a per-user bus socket already in the runtime directory counts.
    return !runtime.isEmpty() && QFileInfo(runtime + QStringLiteral("/bus")).exists();
}

} // namespace

DesktopAppearance::DesktopAppearance(QObject *parent)
    : QObject(parent)
{
    if (!sessionBusRuns())
        return;
    QDBusConnection bus = QDBusConnection::sessionBus();
    if (!bus.isConnected())
        return;
    // A slot's argument types must be known by name before the connection: until the first QDBusVariant is
    // made, the connection fails.
    qRegisterMetaType<QDBusVariant>();
    // Subscribing before the Read means a change that arrives while the read is pending is still
    // delivered.
    bus.connect(service, path, settings, QStringLiteral("SettingChanged"), this,
        SLOT(settingChanged(QString, QString, QDBusVariant)));
    QDBusMessage read = QDBusMessage::createMethodCall(service, path, settings, QStringLiteral("Read"));
    read << group << key;
    // The call gives up after 2000 ms; the watcher is parented to this object and deletes itself
    // once finished.
    auto *watcher = new QDBusPendingCallWatcher(bus.asyncCall(read, 2000), this);
    connect(watcher, &QDBusPendingCallWatcher::finished, this, [this](QDBusPendingCallWatcher *call) {
        call->deleteLater();
        const QDBusPendingReply<QVariant> reply = *call;
        // An error, such as no portal or a timeout, leaves m_portalDark empty, which reads as
        // light.
        if (!reply.isError())
            setPortalDark(darkFromScheme(unwrap(reply.value())));
    });
}

bool DesktopAppearance::dark() const
{
    return m_portalDark.value_or(false);
}

std::optional<bool> DesktopAppearance::darkFromScheme(const QVariant &value)
{
    bool ok = false;
    // Unwrapping here too means both the raw signal value and a wrapped one convert; a non-numeric
    // value gives no preference.
    const uint scheme = unwrap(value).toUInt(&ok);
    if (!ok)
        return std::nullopt;
    if (scheme == 1)
        return true;
    if (scheme == 2)
        return false;
    return std::nullopt;
}

void DesktopAppearance::settingChanged(
    const QString &changedGroup, const QString &changedKey, const QDBusVariant &value)
{
    // Every other appearance setting is ignored.
    if (changedGroup == group && changedKey == key)
        setPortalDark(darkFromScheme(value.variant()));
}

void DesktopAppearance::setPortalDark(std::optional<bool> dark)
{
    // Comparing the derived bools means going from light to no preference, both false, emits
    // nothing.
    const bool before = this->dark();
    m_portalDark = dark;
    if (this->dark() != before)
        emit darkChanged();
}
