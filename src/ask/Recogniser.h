#pragma once

#include <QByteArray>
#include <QString>

#include <memory>
#include <optional>

// On-device speech recognition: audio in, the running hypothesis as partial text, the final text at the end
// of the utterance. One object serves one thread at a time and is reused for every question.
class Recogniser
{
public:
    struct Options
    {
        QString modelFolder; // empty: the installed US English model
        // Test-only: a JSGF grammar file that replaces the general language model, so a test can ask for
        // an exact sentence.
        QString grammar;
    };

    virtual ~Recogniser() = default;

    // Starts an utterance, dropping whatever the previous one left.
    virtual void begin() = 0;
    // 16 kHz mono signed 16-bit samples, little-endian.
    virtual void feed(const QByteArray &samples) = 0;
    virtual QString partial() = 0;
    // Ends the utterance and returns its final text.
    virtual QString end() = 0;

    // pocketsphinx with the installed model; none (and the reason) when the model does not load.
    // Slow (about a second): call it off the main thread.
    static std::unique_ptr<Recogniser> create(const Options &options, QString *error = nullptr);
};
