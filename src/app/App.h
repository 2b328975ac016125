#pragma once

#include "core/Hotkeys.h"

#include <QList>
#include <QObject>
#include <QPointer>

#include <memory>

class PreviewModel;
class QAction;
class QLocalServer;
class QTimer;

// The application shell: builds the central model, runs the start-up sequence, the 0.1 s tick that picks
// the active global keys, and the menu commands.
class AppDelegate : public QObject
{
    Q_OBJECT
public:
    // Start-up up to the model; call applicationDidFinishLaunching() once the event loop may run.
    explicit AppDelegate(QObject *parent = nullptr);
    ~AppDelegate() override;

    static bool live();

    void applicationDidFinishLaunching();
    // A second launch while running: show the dock when that makes sense.
    void reopen();
    void tick();

    PreviewModel *model() const { return m_model; }
    HotkeyManager &hotkeys() { return *m_hotkeys; }

    // Hands a second launch over to a running instance for the same home folder; true when one answered.
    static bool handOffToRunningInstance();
    // The local socket a running instance listens on: one per user and home folder.
    static QString instanceName();

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void onHotkey(HotkeyAction action);
    void buildMenuCommands();
    void listenForReopen();

    std::unique_ptr<HotkeyManager> m_hotkeys;
    PreviewModel *m_model = nullptr;
    QTimer *m_timer = nullptr;
    QList<QAction *> m_commands;
    QAction *m_cardsCommand = nullptr;
    QLocalServer *m_server = nullptr;
};
