#pragma once

#include "tools/KeptWindow.h"

#include <QPointer>

class DebugHost;
class DebugView;

// Owner of the debug window: built on the first show and kept when closed.
class DebugWindow : public KeptWindow
{
    Q_OBJECT
public:
    explicit DebugWindow(QObject *parent = nullptr);

    // Opens or raises the window.
    void show(DebugHost *model);
    DebugView *view() const;
    // The dock's demo problem changed.
    void demoProblemChanged();

protected:
    QWidget *build() override;

private:
    DebugHost *m_host = nullptr;
    QPointer<DebugView> m_view;
};
