#pragma once

#include <QObject>
#include <QPointer>
#include <QString>
#include <QWidget>

// The owner of one secondary window: the window is built on the first show and kept for the rest of the run, so
// closing it only hides it and the next show brings back the same window with its state. Main thread only.
class KeptWindow : public QObject
{
    Q_OBJECT
public:
    ~KeptWindow() override;

    // The window, none before the first show.
    QWidget *window() const;

protected:
    // `frameName` names the user default that keeps the window's frame across runs; empty keeps none.
    explicit KeptWindow(QString frameName, QObject *parent = nullptr);

    // Builds the window on the first call (build() and then the saved frame, else centred); on every call
    // brings it back from the dock, to the front, and activates it, once more on the next turn of the event
    // loop because some window managers refuse focus to a window mapped in the same turn.
    void present();

    // The top-level window with its content, without a parent; called once.
    virtual QWidget *build() = 0;
    // The window is closing (close button, Escape, close()); it is hidden, not destroyed.
    virtual void closing() { }
    // The saved frame was put back, before the window shows.
    virtual void restored(QWidget *window) { Q_UNUSED(window) }

    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void saveFrame();

    QString m_frameName;
    QPointer<QWidget> m_window;
};

// A plain top-level window that the cancel keys (Escape, Ctrl+.) close.
class EscapeClosingWindow : public QWidget
{
    Q_OBJECT
public:
    explicit EscapeClosingWindow(QWidget *parent = nullptr);

protected:
    void keyPressEvent(QKeyEvent *event) override;
};
