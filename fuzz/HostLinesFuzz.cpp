// What the host's command-line tool prints: event and capture stream lines, `show` and `connected` answers,
// the live-call file, transcript and recap script output.
#include "FuzzInput.h"

#include "call/CallTranscript.h"
#include "call/CallWatcher.h"
#include "call/Recap.h"
#include "call/SpeechFollower.h"
#include "core/SharedApp.h"

#include <QJsonDocument>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const QByteArray bytes = FuzzInput::bytes(data, size);
    for (const QByteArray &line : bytes.split('\n')) {
        if (const auto name = CallRules::eventName(line))
            CallRules::checkFor(*name);
        SpeechFollower::classify(line);
        SpeechFollower::read(line, 1.7e9);
        CaptureLine::parse(line);
    }
    CallRules::parseShow(bytes);
    CallRules::parseConnected(true, bytes);
    CallRules::liveCallNames(bytes, QStringLiteral("prod"), QStringLiteral("00000000-0000-4000-8000-000000000000"));
    CallTranscript::linesFrom(QJsonDocument::fromJson(bytes).object().value(QStringLiteral("lines")));
    Recap::parse(bytes);
    return 0;
}
