// Grabs the talk combination on a real X server and waits for xdotool to press it, with NumLock off and on.
#include "platform/HotkeyGrabber.h"

#include <QGuiApplication>
#include <QProcess>
#include <QTimer>

#include <cstdio>

static bool press(const QStringList &keys)
{
    return QProcess::execute(QStringLiteral("xdotool"), QStringList { QStringLiteral("key") } + keys) == 0;
}

int main(int argc, char **argv)
{
    QGuiApplication app(argc, argv);
    auto grabber = makeSystemHotkeyGrabber();
    if (!grabber->available()) {
        std::puts("FAIL: no X11 hot keys on an X server");
        return 1;
    }
    int pressed = 0;
    QObject::connect(grabber.get(), &HotkeyGrabber::pressed, [&](std::uint32_t id) {
        if (id == 6)
            ++pressed;
    });
    if (!grabber->grab(HotkeyKey::returnKey, HotkeyMods::ctrlAlt, 6)) {
        std::puts("FAIL: could not grab ctrl+alt+Return");
        return 1;
    }
    int step = 0;
    QTimer driver;
    QObject::connect(&driver, &QTimer::timeout, [&] {
        switch (step++) {
        case 0:
            press({ QStringLiteral("ctrl+alt+Return") });
            break;
        case 1:
            press({ QStringLiteral("Num_Lock") });
            break;
        case 2:
            press({ QStringLiteral("ctrl+alt+Return") });
            break;
        case 3:
            press({ QStringLiteral("Num_Lock") });
            break;
        default:
            // A loaded X server may deliver the presses late: not given up on before the guard below.
            if (pressed >= 2)
                app.quit();
        }
    });
    driver.start(150);
    QTimer::singleShot(20000, &app, &QCoreApplication::quit);
    app.exec();
    std::printf("pressed %d times\n", pressed);
    if (pressed != 2) {
        std::puts("FAIL: expected both presses to arrive");
        return 1;
    }
    std::puts("ok");
    return 0;
}
