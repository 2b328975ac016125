/*
 * AppDelegate sets up process-wide state in its constructor: the MELLOWIN_HOME variable, private
 * folders, leftover temporary files, the wiki link and finally the PreviewModel.
 * applicationDidFinishLaunching then either hands the whole run to a screenshot, or starts the
 * overlay, a 100 ms tick that picks the global hotkey set, the menu commands and a local socket
 * server. The commands fire through an application-wide event filter. A second launch calls
 * handOffToRunningInstance, which only connects to the socket named by instanceName and
 * disconnects. The running instance reads each connection as a reopen request. Launch flags come
 * from LaunchFlags::current() throughout.
 */
#include "app/App.h"
#include "core/Theme.h"

#include "app/LaunchFlags.h"
#include "app/NotebookShot.h"
#include "app/PreviewModel.h"
#include "ask/PrivateAsk.h"
#include "core/IsoTime.h"
#include "core/Log.h"
#include "core/MellowinConfig.h"
#include "core/MellowinHome.h"
#include "core/PrivateFiles.h"
#include "core/QuarnHost.h"
#include "core/SafeSave.h"
#include "core/Scripts.h"
#include "core/ShellPath.h"
#include "core/WarmAgent.h"
#include "core/WikiHome.h"
#include "dock/Dock.h"
#include "notebook/CardDeck.h"
#include "notebook/CardStyle.h"
#include "notebook/CardsOverlay.h"
#include "setup/SetupWindow.h"
#include "tools/CardTunerWindow.h"
#include "tools/DebugWindow.h"
#include "tools/SettingsWindow.h"

#include <QAction>
#include <QApplication>
#include <QCryptographicHash>
#include <QDesktopServices>
#include <QKeyEvent>
#include <QLocalServer>
#include <QLocalSocket>
#include <QPalette>
#include <QStyleFactory>
#include <QThreadPool>
#include <QTimer>
#include <QUrl>
#include <QWidget>

#include <unistd.h>

// The NUL byte keeps the uid digits apart from the home path before hashing. The name is
// "mellowin-" plus the first 16 hex digits of the SHA-256.
QString AppDelegate::instanceName()
{
    // One instance per user and home folder, so separate homes (and tests) never meet.
    const QByteArray key = QByteArray::number(getuid()) + '\0' + MellowinHome::root().toUtf8();
    return QStringLiteral("mellowin-")
        + QString::fromLatin1(QCryptographicHash::hash(key, QCryptographicHash::Sha256).toHex().left(16));
}

bool AppDelegate::live()
{
    return LaunchFlags::current().live;
}

AppDelegate::AppDelegate(QObject *parent)
    : QObject(parent)
    , m_hotkeys(std::make_unique<HotkeyManager>())
{
    // Every child inherits the home folder; no thread runs yet, so the process environment may change.
    qputenv("MELLOWIN_HOME", MellowinHome::root().toUtf8());
    // Older builds made these folders open to every local user.
    if (const auto failure = PrivateFiles::narrowOnce(
            { MellowinHome::root(), WikiHome::shared() }, MellowinHome::path(QStringLiteral(".narrowed"))))
        qCWarning(lcApp) << "couldn't make the program's folders private:" << *failure;
    // A save cut short by a kill leaves its temporary file behind. A picture's run may meet a running program
    // in the middle of a save, so only a program that runs for the home clears them, and only in the home: the
    // wiki is the user's folder, where the program deletes nothing.
    if (!LaunchFlags::current().shot)
        SafeSave::removeLeftovers(MellowinHome::root(),
            { MellowinConfig::url(), MellowinHome::path(QStringLiteral("call.json")), CardStyle::file(),
                MellowinHome::path(QStringLiteral("open-agent.command")),
                MellowinHome::path(QStringLiteral("calls/current")), MellowinHome::path(QStringLiteral(".narrowed")) },
            IsoTime::now());
    // linkUp yields a message only when it has something to report, and that message is logged
    // plainly.
    if (const auto message = WikiHome::linkUp())
        Log::plain(*message);
    WarmAgentRestart::install();
    // The model is built last, so its parts see the exported home and the cleaned folders.
    m_model = new PreviewModel(live(), this);
}

AppDelegate::~AppDelegate() = default;

void AppDelegate::applicationDidFinishLaunching()
{
    const QPointer<AppDelegate> self(this);

    // Every window, the screenshot's too, is drawn in the dark style.
    QApplication::setStyle(QStyleFactory::create(QStringLiteral("Fusion")));
    QApplication::setPalette(Theme::darkPalette());
    const LaunchFlags &flags = LaunchFlags::current();
    // The screenshot mode returns before the overlay, links, hotkeys, timer and socket server are
    // set up. A picture run therefore never takes the instance name or the global keys.
    if (const auto shot = flags.shot) {
        NotebookShot::run(m_model, *shot);
        return;
    }
    m_model->overlay()->start(m_model->cards());
    Scripts::linkBin();
    // ShellPath::ready runs on a pool thread, so launch does not wait for it.
    QThreadPool::globalInstance()->start([] { ShellPath::ready(); });
    QuarnHost::linkCLI();

    connect(m_hotkeys.get(), &HotkeyManager::triggered, this, &AppDelegate::onHotkey);
    buildMenuCommands();
    // The filter on qApp lets eventFilter see key events for every widget, which the menu commands
    // depend on.
    qApp->installEventFilter(this);

    m_timer = new QTimer(this);
    m_timer->setInterval(100);
    connect(m_timer, &QTimer::timeout, this, &AppDelegate::tick);
    m_timer->start();
    listenForReopen();

    const bool setupFlag = flags.setup;
    // With --setup, the automatic setup check and the dock's own showing are both skipped.
    if (setupFlag)
        QTimer::singleShot(500, this, [this] { m_model->setup()->show(); });
    if (flags.tuner)
        QTimer::singleShot(600, this, [this] { m_model->tuner()->show(m_model); });
    // Live mode stops here. The dock demo, the delayed dock and the settings window are
    // preview-only.
    if (live()) {
        if (!setupFlag)
            m_model->setup()->showIfNeeded();
        return;
    }
    if (const auto demo = flags.dock)
        m_model->showDockDemo(*demo);
    if (!setupFlag)
        QTimer::singleShot(500, this, [this] { m_model->dock()->show(); });
    if (flags.settings)
        QTimer::singleShot(1000, this, [this] { m_model->settings()->show(m_model); });
}

void AppDelegate::tick()
{
    HotkeyTickInput input;
    input.live = live();
    input.hasCall = !m_model->calls().isEmpty();
    input.recording = m_model->privateAsk()->phase().isRecording();
    // The fading card is looked up only outside recording and not when live with no call. In those
    // cases fadingCardHasActions keeps its default.
    if (!(input.live && !input.hasCall) && !input.recording) {
        if (const auto card = m_model->cards()->newestFading(IsoTime::now()))
            input.fadingCardHasActions = !card->actions.isEmpty();
    }
    m_hotkeys->apply(hotkeySetFor(input));
    // A disabled command is also skipped by eventFilter, which checks isEnabled.
    if (m_cardsCommand)
        m_cardsCommand->setEnabled(!(live() && m_model->calls().isEmpty()));
}

void AppDelegate::onHotkey(HotkeyAction action)
{
    PrivateAsk *ask = m_model->privateAsk();
    // While recording, only Escape (clearAlt) and send act, and both finish the question. Every
    // other key is dropped.
    if (ask->phase().isRecording()) {
        // Escape ends and sends the question just as Return does.
        if (action == HotkeyAction::clearAlt || action == HotkeyAction::send)
            ask->finish();
        return;
    }
    switch (action) {
    case HotkeyAction::act:
        // act runs the first action (index 0) of the newest fading card, and only when that card
        // has actions.
        if (const auto card = m_model->cards()->newestFading(IsoTime::now()); card && !card->actions.isEmpty())
            m_model->perform(*card, 0);
        break;
    case HotkeyAction::clearAlt:
        if (const auto card = m_model->cards()->newestFading(IsoTime::now()))
            m_model->cards()->close(card->id);
        break;
    case HotkeyAction::talk:
        ask->arm();
        break;
    case HotkeyAction::send:
        break;
    }
}

void AppDelegate::buildMenuCommands()
{
    // Each action is owned by this object and listed in m_commands, which eventFilter scans. The
    // action is returned so the cards command can be kept.
    auto add = [this](const QString &title, const QKeySequence &key, auto slot) {
        auto *action = new QAction(title, this);
        action->setShortcut(key);
        connect(action, &QAction::triggered, this, slot);
        m_commands << action;
        return action;
    };
    add(QStringLiteral("Settings…"), QKeySequence(Qt::CTRL | Qt::Key_Comma),
        [this] { m_model->settings()->show(m_model); });
    add(QStringLiteral("Set up Quarn Mellowin…"), QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_S),
        [this] { m_model->setup()->show(); });
    m_cardsCommand = add(QStringLiteral("This Call's Cards"), QKeySequence(Qt::CTRL | Qt::Key_1), [this] {
        m_model->dock()->show();
        if (m_model->dock()->drawer() != Dock::Drawer::cards)
            m_model->dock()->setDrawer(Dock::Drawer::cards);
    });
    add(QStringLiteral("Open Wiki Folder"), QKeySequence(Qt::CTRL | Qt::Key_2),
        [] { QDesktopServices::openUrl(QUrl::fromLocalFile(WikiHome::root())); });
    add(QStringLiteral("Debug Window"), QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_D),
        [this] { m_model->debug()->show(m_model); });
}

bool AppDelegate::eventFilter(QObject *watched, QEvent *event)
{
    // The commands' keys act while one of the program's own windows has the keyboard.
    if (event->type() == QEvent::ShortcutOverride && watched->isWidgetType()) {
        auto *key = static_cast<QKeyEvent *>(event);
        // The pressed key is rebuilt with its modifiers. For example, Ctrl plus comma matches
        // Settings. The first enabled match is triggered, and returning true consumes the event so
        // the focused widget never sees the key.
        const QKeySequence pressed(key->modifiers() | Qt::Key(key->key()));
        for (QAction *action : std::as_const(m_commands)) {
            if (action->isEnabled() && action->shortcut() == pressed) {
                action->trigger();
                event->accept();
                return true;
            }
        }
    }
    return QObject::eventFilter(watched, event);
}

// Any visible top-level window means the user already has something on screen, so nothing changes.
// Otherwise the dock shows, except in live mode with no call.
void AppDelegate::reopen()
{
    for (QWidget *w : QApplication::topLevelWidgets())
        if (w->isVisible())
            return;
    if (!live() || !m_model->calls().isEmpty())
        m_model->dock()->show();
}

void AppDelegate::listenForReopen()
{
    m_server = new QLocalServer(this);
    // UserAccessOption limits the socket to the same user.
    m_server->setSocketOptions(QLocalServer::UserAccessOption);
    const QString name = instanceName();
    // The listen is retried once, after removing the old name.
    if (!m_server->listen(name)) {
        // A name left by a program that crashed: nobody answers on it any more.
        QLocalServer::removeServer(name);
        m_server->listen(name);
    }
    connect(m_server, &QLocalServer::newConnection, this, [this] {
        // No data is read: the connection itself is the message. Each socket is closed at once and
        // deleted on disconnect, and each one triggers reopen.
        while (QLocalSocket *socket = m_server->nextPendingConnection()) {
            connect(socket, &QLocalSocket::disconnected, socket, &QObject::deleteLater);
            socket->disconnectFromServer();
            reopen();
        }
    });
}

bool AppDelegate::handOffToRunningInstance()
{
    QLocalSocket socket;
    socket.connectToServer(instanceName());
    // If nothing answers within 500 ms the result is false, and the caller goes on as the running
    // instance.
    if (!socket.waitForConnected(500))
        return false;
    socket.disconnectFromServer();
    return true;
}
