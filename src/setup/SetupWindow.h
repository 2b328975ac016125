#pragma once

#include "setup/SetupView.h"

#include <QObject>
#include <QPointer>
#include <QString>
#include <QTimer>

#include <functional>
#include <optional>

class QWidget;
class SetupChecks;

// Owner of the one setup window: decides when it opens by itself at start-up, builds it on first use,
// keeps the checklist fresh while it is in use, and carries out Done. Main thread only.
class SetupWindow : public QObject
{
    Q_OBJECT
public:
    // Takes `checks` over (it becomes a child of this object).
    SetupWindow(SetupChecks *checks, SetupView::Services services, QObject *parent = nullptr);
    ~SetupWindow() override;

    // config.json holds "setupCompleted" as the Boolean true.
    static bool completed();

    // Opens the window (building it the first time), starts a probe pass and brings it to the front. The
    // step names the row the caller is about: the checklist lists that row too ("voice"); no step lists the steps
    // the user has to act on.
    void show(const std::optional<QString> &step = std::nullopt);
    // The start-up decision: at once when setup was never completed, else when a required check fails
    // (looked at 4 s after the checks start and, when they still run, once more at 8 s).
    void showIfNeeded();
    // Done: records setup as completed, closes the window and, unless simulating, starts the learning run.
    void done();

    SetupChecks *checks() const { return m_checks; }
    // The window, once built.
    QWidget *window() const;
    SetupView *view() const { return m_view; }

    // The wall clock in seconds since 1970 (tests pin it).
    void setClock(std::function<double()> clock);

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void build();
    void lookAfterStart(int look);
    void bringToFront();

    SetupChecks *m_checks;
    SetupView::Services m_services;
    QPointer<QWidget> m_window;
    QPointer<SetupView> m_view;
    QTimer m_claudeWatch;
    std::function<double()> m_clock;
};
