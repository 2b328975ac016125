#pragma once

#include <QObject>
#include <QPointer>
#include <QString>

#include <optional>

class QWidget;
class SetupChecks;

// Owner of the setup window and its checklist model.
class SetupWindow : public QObject
{
    Q_OBJECT
public:
    explicit SetupWindow(QObject *parent = nullptr);
    ~SetupWindow() override;

    // True when config.json holds "setupCompleted" as the Boolean true.
    static bool completed();

    void show(const std::optional<QString> &step = std::nullopt);
    void showIfNeeded();
    QWidget *window() const;
    SetupChecks *checks() const { return m_checks; }

private:
    QPointer<QWidget> m_window;
    SetupChecks *m_checks = nullptr;
};
