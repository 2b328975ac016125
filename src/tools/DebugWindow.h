#pragma once

#include <QObject>
#include <QPointer>

class DebugHost;
class DebugView;
class QWidget;

// Owner of the debug window: built on the first show and kept when closed.
class DebugWindow : public QObject
{
    Q_OBJECT
public:
    static constexpr const char *autosaveName = "MellowinDebug";

    explicit DebugWindow(QObject *parent = nullptr);
    ~DebugWindow() override;

    // Opens or raises the window.
    void show(DebugHost *model);
    QWidget *window() const;
    DebugView *view() const;
    // The dock's demo problem changed.
    void demoProblemChanged();

private:
    QPointer<QWidget> m_window;
    QPointer<DebugView> m_view;
};
