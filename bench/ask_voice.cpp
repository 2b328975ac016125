// The private question's device path: opening the microphone on a warm engine, and whether the recogniser
// keeps up with speech. Runs its own PulseAudio server with a pipe source fed in real time.
#include "QtBenchmarkMain.h"

#include "PrivatePulse.h"

#include "ask/MicInput.h"
#include "ask/Recogniser.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QThread>

#include <atomic>
#include <chrono>
#include <csignal>
#include <thread>

#include <fcntl.h>
#include <pthread.h>
#include <unistd.h>

namespace {
const QString sentence = QStringLiteral("what did we decide about the release date for the windows build");

// Feeds the pipe source like a microphone: 20 ms of audio every 20 ms while it lives.
class LiveFeed
{
public:
    LiveFeed(const QString &fifo, QByteArray audio)
        : m_thread([this, path = fifo.toUtf8(), audio = std::move(audio)] {
            sigset_t pipe;
            sigemptyset(&pipe);
            sigaddset(&pipe, SIGPIPE);
            pthread_sigmask(SIG_BLOCK, &pipe, nullptr);
            const int fd = ::open(path.constData(), O_WRONLY | O_CLOEXEC);
            if (fd < 0)
                return;
            const qsizetype chunk = 16000 / 50 * 2;
            qsizetype at = 0;
            auto next = std::chrono::steady_clock::now();
            while (!m_stop) {
                if (at + chunk > audio.size())
                    at = 0;
                if (::write(fd, audio.constData() + at, size_t(chunk)) < 0)
                    break;
                at += chunk;
                next += std::chrono::milliseconds(20);
                std::this_thread::sleep_until(next);
            }
            ::close(fd);
        })
    { }
    ~LiveFeed()
    {
        m_stop = true;
        m_thread.join();
    }

private:
    std::atomic<bool> m_stop { false };
    std::thread m_thread;
};

void BM_ArmToFirstBuffer(benchmark::State &state)
{
    PrivatePulse pulse;
    if (!pulse.isRunning()) {
        state.SkipWithError(qPrintable(pulse.error()));
        return;
    }
    const std::optional<QByteArray> speech = pulse.speech(sentence);
    LiveFeed feed(pulse.fifo(), speech.value_or(PrivatePulse::silence(1)));
    MicInput mic;
    mic.warm();
    mic.sync();
    for (auto _ : state) {
        QElapsedTimer timer;
        bool first = false;
        std::optional<QString> error;
        timer.start();
        mic.start([&](const QByteArray &) { first = true; }, [&](const std::optional<QString> &e) { error = e; });
        while (!first && !error && timer.elapsed() < 5000)
            QCoreApplication::processEvents(QEventLoop::AllEvents, 1);
        state.SetIterationTime(double(timer.nsecsElapsed()) / 1e9);
        mic.stop(false);
        mic.sync();
        QCoreApplication::processEvents();
        if (error || !first) {
            state.SkipWithError(error ? qPrintable(*error) : "no audio within 5 s");
            return;
        }
    }
}
BENCHMARK(BM_ArmToFirstBuffer)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(20);

// Seconds of decoding per second of speech, fed as the microphone delivers it (1024-frame blocks, with the
// partial text read after each, as a question does).
void BM_RecogniserRealTimeFactor(benchmark::State &state)
{
    PrivatePulse tools; // only for flite and sox
    const std::optional<QByteArray> speech = tools.speech(sentence);
    std::unique_ptr<Recogniser> recogniser = Recogniser::create({});
    if (!speech || !recogniser) {
        state.SkipWithError("no speech or no recogniser");
        return;
    }
    const QByteArray audio = PrivatePulse::silence(0.3) + *speech + PrivatePulse::silence(0.5);
    const double seconds = double(audio.size()) / 2 / 16000;
    double busy = 0;
    for (auto _ : state) {
        QElapsedTimer timer;
        timer.start();
        recogniser->begin();
        for (qsizetype at = 0; at < audio.size(); at += MicInput::tapFrames * 2) {
            recogniser->feed(audio.mid(at, MicInput::tapFrames * 2));
            benchmark::DoNotOptimize(recogniser->partial());
        }
        benchmark::DoNotOptimize(recogniser->end());
        busy += double(timer.nsecsElapsed()) / 1e9;
    }
    state.counters["audio_s"] = seconds;
    state.counters["rtf"] = busy / double(state.iterations()) / seconds;
}
BENCHMARK(BM_RecogniserRealTimeFactor)->Unit(benchmark::kMillisecond)->Iterations(5);
}

int main(int argc, char **argv)
{
    return runQtBenchmarks<QCoreApplication>(argc, argv);
}
