#pragma once

#include <QByteArray>
#include <QLoggingCategory>
#include <QString>
#include <QStringList>

// Collects the messages of one logging category (all levels) for the life of the object.
class LogCapture
{
public:
    explicit LogCapture(const QByteArray &category);
    ~LogCapture();
    LogCapture(const LogCapture &) = delete;
    LogCapture &operator=(const LogCapture &) = delete;

    QStringList taken() const;

private:
    QtMessageHandler m_previous = nullptr;
};
