#pragma once

#include <QJsonObject>
#include <QList>
#include <QPointer>
#include <QScrollArea>

#include <functional>

class DebugHost;
class QLabel;

// The debug window's content: rows that post demo notes, stage agent phases, force a dock problem and send a
// test private question.
class DebugView : public QScrollArea
{
    Q_OBJECT
public:
    explicit DebugView(DebugHost *host, QWidget *parent = nullptr);

    // Reads the notebook's status, the dock's demo problem and the followed call afresh.
    void refresh();

private:
    void write(const QJsonObject &record);
    void note(const QJsonObject &fields);
    QWidget *actionRow(
        const QString &title, const QString &subtitle, std::function<void()> action, QLabel **titleLabel = nullptr);
    QWidget *section(const QString &title, const QList<QWidget *> &rows);

    DebugHost *m_host;
    QLabel *m_statusTitle = nullptr;
    QLabel *m_problemTitle = nullptr;
    QLabel *m_path = nullptr;
};
