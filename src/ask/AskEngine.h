#pragma once

#include <QObject>
#include <QString>

#include <functional>
#include <optional>

// What the private question needs of the device: the microphone, the recogniser and the alert sound.
// Called on the main thread; results are signals on the main thread.
class AskEngine : public QObject
{
    Q_OBJECT
public:
    enum class RecogniserState {
        ready,
        missingModel, // the on-device model is not installed
        unavailable, // the model is there but the recogniser could not be made
    };

    using QObject::QObject;

    virtual RecogniserState recogniserState() = 0;
    // Opens the microphone and starts recognising what it hears; `done` runs once, with the error's
    // description when the microphone could not be opened.
    virtual void start(std::function<void(const std::optional<QString> &error)> done) = 0;
    // Stops capture; `release` also closes the input.
    virtual void stop(bool release) = 0;
    // The audio has ended: the final text follows.
    virtual void endAudio() = 0;
    // Drops the recognition under way.
    virtual void cancelTask() = 0;
    // Opens the input ahead of a question; closes it unless a question is being recorded.
    virtual void warm() = 0;
    virtual void release() = 0;
    // The short alert of a question that heard nothing.
    virtual void playAlert() = 0;

signals:
    void recognised(const QString &text, bool isFinal);
    void recognitionFailed(const QString &description);
};
