// Hears recorded speech as a private question hears the microphone: each file (16 kHz mono signed 16-bit raw
// samples) goes through the program's recognition in blocks of the microphone's size, and its final text is
// printed on a line of its own. For bench/ask-accuracy.
//   mellowin-recognise FILE...
#include "ask/MicInput.h"
#include "ask/Recognition.h"

#include <QCoreApplication>
#include <QFile>

#include <cstdio>
#include <optional>

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    const QStringList files = app.arguments().mid(1);
    if (files.isEmpty()) {
        std::fputs("usage: mellowin-recognise FILE...\n", stderr);
        return 2;
    }
    Recognition recognition;
    std::optional<QString> final;
    std::optional<QString> error;
    QObject::connect(&recognition, &Recognition::result, [&](const QString &text, bool isFinal) {
        if (isFinal)
            final = text;
    });
    QObject::connect(&recognition, &Recognition::error, [&](const QString &description) { error = description; });
    for (const QString &path : files) {
        QFile file(path);
        if (!file.open(QIODevice::ReadOnly)) {
            std::fprintf(stderr, "mellowin-recognise: cannot read %s\n", qPrintable(path));
            return 1;
        }
        const QByteArray samples = file.readAll();
        final.reset();
        recognition.begin();
        const qsizetype block = MicInput::tapFrames * 2;
        for (qsizetype at = 0; at < samples.size(); at += block)
            recognition.append(samples.mid(at, block));
        recognition.endAudio();
        while (!final && !error)
            QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
        if (error) {
            std::fprintf(stderr, "mellowin-recognise: %s\n", qPrintable(*error));
            return 1;
        }
        std::printf("%s\n", qPrintable(*final));
        std::fflush(stdout);
    }
    return 0;
}
