#pragma once

#include <QObject>
#include <QPointer>
#include <QString>

#include <optional>

class QWidget;

// Owner of the setup window. This build shows the window when asked; the checklist comes with setup.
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

private:
    QPointer<QWidget> m_window;
};
