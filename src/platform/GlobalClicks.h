#pragma once

#include <QAbstractNativeEventFilter>
#include <QObject>

// Left and right button presses anywhere on the desktop, also in other programs' windows. On X11 through
// XInput2 raw events selected on the root window; elsewhere nothing is reported (the log says so once).
class GlobalClicks : public QObject, public QAbstractNativeEventFilter
{
    Q_OBJECT

public:
    explicit GlobalClicks(QObject *parent = nullptr);
    ~GlobalClicks() override;

    // Whether presses are being reported.
    bool active() const { return m_opcode != 0; }

    bool nativeEventFilter(const QByteArray &eventType, void *message, qintptr *result) override;

signals:
    // A left or right button went down somewhere.
    void pressed();

private:
    quint8 m_opcode = 0;
};
