// The strip's look follows the desktop's colour scheme as the desktop portal tells it on a session bus: a
// private bus in a temporary folder and a stand-in for the portal's settings.
#include "FakeDockHost.h"
#include "TempHome.h"
#include "TestTools.h"

#include "call/Recap.h"
#include "dock/Dock.h"
#include "dock/DockPanels.h"
#include "dock/DockStrip.h"
#include "dock/OverlayPanel.h"

#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusVariant>
#include <QDBusVirtualObject>
#include <QFileInfo>
#include <QProcess>
#include <QSettings>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <atomic>
#include <optional>

namespace {

const QString portalService = QStringLiteral("org.freedesktop.portal.Desktop");
const QString portalPath = QStringLiteral("/org/freedesktop/portal/desktop");
const QString portalSettings = QStringLiteral("org.freedesktop.portal.Settings");
const QString appearance = QStringLiteral("org.freedesktop.appearance");
const QString colourScheme = QStringLiteral("color-scheme");

// A session bus of its own; DBUS_SESSION_BUS_ADDRESS names it while the object lives. One for the whole test
// program: the D-Bus library reads the session bus's address once.
class PrivateBus
{
public:
    PrivateBus()
    {
        m_daemon.start(QStringLiteral("dbus-daemon"),
            { QStringLiteral("--session"), QStringLiteral("--nofork"), QStringLiteral("--nopidfile"),
                QStringLiteral("--address=") + address() });
        TestTools::waitFor([&] { return QFileInfo(m_dir.filePath(QStringLiteral("bus"))).exists(); }, 10000);
        m_env = std::make_unique<ScopedEnv>("DBUS_SESSION_BUS_ADDRESS", address().toUtf8());
    }
    ~PrivateBus()
    {
        m_env.reset();
        m_daemon.terminate();
        if (!m_daemon.waitForFinished(5000)) {
            m_daemon.kill();
            m_daemon.waitForFinished();
        }
    }
    QString address() const { return QStringLiteral("unix:path=") + m_dir.filePath(QStringLiteral("bus")); }

private:
    QTemporaryDir m_dir;
    QProcess m_daemon;
    std::unique_ptr<ScopedEnv> m_env;
};

// The portal's settings as far as the colour scheme goes: Read answers with the scheme wrapped twice, as
// portals of the first version do, and change() announces a new one as SettingChanged.
class StandInPortal : public QDBusVirtualObject
{
public:
    explicit StandInPortal(const QString &address)
        : m_bus(QDBusConnection::connectToBus(address, QStringLiteral("stand-in-portal")))
    {
        m_bus.registerVirtualObject(portalPath, this);
        m_bus.registerService(portalService);
    }
    ~StandInPortal() override
    {
        m_bus.unregisterService(portalService);
        m_bus.unregisterObject(portalPath);
        QDBusConnection::disconnectFromBus(QStringLiteral("stand-in-portal"));
    }

    std::atomic<uint> scheme = 0;
    std::atomic<int> reads = 0;

    void change(uint value)
    {
        scheme = value;
        QDBusMessage changed = QDBusMessage::createSignal(portalPath, portalSettings, QStringLiteral("SettingChanged"));
        changed << appearance << colourScheme << QVariant::fromValue(QDBusVariant(value));
        m_bus.send(changed);
    }

    QString introspect(const QString &) const override { return {}; }
    bool handleMessage(const QDBusMessage &message, const QDBusConnection &connection) override
    {
        if (message.interface() != portalSettings || message.member() != QLatin1String("Read"))
            return false;
        const QVariant inner = QVariant::fromValue(QDBusVariant(uint(scheme)));
        connection.send(message.createReply(QVariant::fromValue(QDBusVariant(inner))));
        ++reads;
        return true;
    }

private:
    QDBusConnection m_bus;
};

// How light the strip's capsule is drawn, 0 to 1, over its pixels that show.
double capsuleLightness(DockStrip &strip)
{
    const QImage image = strip.grab(strip.capsule()).toImage().convertToFormat(QImage::Format_ARGB32);
    double sum = 0;
    int count = 0;
    for (int y = 0; y < image.height(); ++y) {
        for (int x = 0; x < image.width(); ++x) {
            const QColor c = image.pixelColor(x, y);
            if (c.alpha() < 128)
                continue;
            sum += c.lightnessF();
            ++count;
        }
    }
    return count ? sum / count : -1;
}

} // namespace

TEST(DockAppearance, StripFollowsThePortalsColourScheme)
{
    struct Case
    {
        const char *what;
        std::optional<uint> scheme; // none: no portal on the bus
        bool dark;
    };
    // The portal stays for every case but the last, so the program's connection knows it throughout.
    const Case cases[] = {
        { "no preference", 0, false },
        { "prefers dark", 1, true },
        { "prefers light", 2, false },
        { "no portal", std::nullopt, false },
    };
    PrivateBus bus;
    auto portal = std::make_unique<StandInPortal>(bus.address());
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        if (c.scheme)
            portal->scheme = *c.scheme;
        else
            portal.reset();
        const int reads = portal ? int(portal->reads) : 0;
        QTemporaryDir dir;
        FakeDockHost host;
        Recap recap { 60 };
        host.recapObject = &recap;
        Dock dock(std::make_unique<QSettings>(dir.filePath("d.ini"), QSettings::IniFormat));
        dock.setHost(&host);
        dock.show();
        auto *strip = static_cast<DockStrip *>(dock.panels()->stripPanel()->content());
        if (portal) {
            EXPECT_TRUE(TestTools::waitFor([&] { return portal->reads > reads; })) << "the portal is asked";
        }
        // The portal's answer arrives after the first show.
        EXPECT_TRUE(TestTools::waitFor([&] { return strip->dark() == c.dark; }));
        const double lightness = capsuleLightness(*strip);
        EXPECT_EQ(lightness < 0.5, c.dark) << lightness;
        if (!portal)
            continue;

        // A live change of the desktop's scheme redraws the strip, both ways.
        for (const uint scheme : { 1u, 2u, 1u, 0u }) {
            portal->change(scheme);
            const bool dark = scheme == 1;
            EXPECT_TRUE(TestTools::waitFor([&] { return strip->dark() == dark; })) << scheme;
            EXPECT_EQ(capsuleLightness(*strip) < 0.5, dark) << scheme;
        }
    }
}
