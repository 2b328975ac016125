/*
 * Opens the sound server's default input through Qt Multimedia as 16 kHz mono signed 16-bit sound
 * and forwards every nonempty read to a sink. The backend asks the server for its default source
 * and matches it to Qt's devices by id, falling back to Qt's default device; with no server it
 * returns an engine on a null device, which has no source, is not usable and reports no input.
 * configuration joins the default and the source names into one string, and watch keeps a watcher
 * whose input changes are relayed at once.
 */
#include "ask/QtMicBackend.h"

#include "core/Log.h"
#include "platform/SoundServer.h"

#include <QAudioSource>
#include <QMediaDevices>

namespace {
// Short enough that a question's first words reach the recogniser at once.
constexpr qsizetype bufferBytes = 4096;
// The wait passed to each sound server query.
constexpr double serverTimeout = 2.0;

QString describe(QAudio::Error error)
{
    switch (error) {
    case QAudio::OpenError:
        return QLatin1String("the input could not be opened");
    case QAudio::IOError:
        return QLatin1String("the input stopped delivering sound");
    case QAudio::UnderrunError:
        return QLatin1String("the input delivered no sound");
    case QAudio::FatalError:
        return QLatin1String("the sound system failed");
    case QAudio::NoError:
        break;
    }
    // NoError and any value not listed get the generic text.
    return QLatin1String("the input could not be started");
}
}

std::unique_ptr<MicBackend> MicBackend::system()
{
    return std::make_unique<QtMicBackend>();
}

QtMicEngine::QtMicEngine(const QAudioDevice &device)
    : m_device(device)
{
    // A null device gets no source, so usable() is false and start() reports no input.
    if (!m_device.isNull())
        m_source = std::make_unique<QAudioSource>(m_device, format());
}

QtMicEngine::~QtMicEngine()
{
    stop();
}

QAudioFormat QtMicEngine::format()
{
    QAudioFormat format;
    format.setSampleRate(16000);
    format.setChannelCount(1);
    format.setSampleFormat(QAudioFormat::Int16);
    return format;
}

bool QtMicEngine::usable() const
{
    return m_source && m_device.isFormatSupported(format());
}

std::optional<QString> QtMicEngine::start(std::function<void(const QByteArray &)> sink)
{
    if (!m_source)
        return QStringLiteral("no input device");
    // 4096 bytes are 2048 samples, 128 ms of sound at this format.
    m_source->setBufferSize(bufferBytes);
    QIODevice *io = m_source->start();
    // start() can hand back a device and still be in error, so both are checked and the source is
    // stopped before reporting.
    if (!io || m_source->error() != QAudio::NoError) {
        const QString why = describe(m_source->error());
        m_source->stop();
        return why;
    }
    m_io = io;
    // The connection is tied to `io`, so it goes away with the device.
    QObject::connect(io, &QIODevice::readyRead, io, [io, sink] {
        const QByteArray bytes = io->readAll();
        if (!bytes.isEmpty())
            sink(bytes);
    });
    return std::nullopt;
}

void QtMicEngine::stop()
{
    if (!m_io)
        return;
    // Disconnected before stopping so no read reaches the sink after stop().
    QObject::disconnect(m_io, nullptr, nullptr, nullptr);
    m_io = nullptr;
    m_source->stop();
}

QtMicBackend::QtMicBackend(SoundServerWatcher::Backoff backoff)
    : m_backoff(backoff)
{ }

QtMicBackend::~QtMicBackend() = default;

std::unique_ptr<MicEngine> QtMicBackend::open()
{
    // Without a sound server Qt Multimedia is left untouched: nothing to open, and nothing gets started.
    const std::optional<SoundServer::Source> chosen = SoundServer::defaultInput(serverTimeout);
    if (!chosen)
        return std::make_unique<QtMicEngine>(QAudioDevice());
    const QByteArray id = chosen->name.toUtf8();
    for (const QAudioDevice &device : QMediaDevices::audioInputs()) {
        if (device.id() == id)
            return std::make_unique<QtMicEngine>(device);
    }
    qCInfo(lcMic, "the default input is not among Qt's devices; taking Qt's choice");
    return std::make_unique<QtMicEngine>(QMediaDevices::defaultAudioInput());
}

QString QtMicBackend::configuration()
{
    const std::optional<SoundServer::Inputs> inputs = SoundServer::inputs(serverTimeout);
    if (!inputs)
        return QString();
    QStringList names;
    for (const SoundServer::Source &source : inputs->sources)
        names.append(source.name);
    // E.g. default "a" with sources a and b gives "a|a,b"; empty when the server does not answer.
    return inputs->defaultSource + u'|' + names.join(u',');
}

void QtMicBackend::watch(bool on)
{
    if (!on) {
        m_watcher.reset();
        return;
    }
    // A second watch(true) keeps the existing watcher.
    if (m_watcher)
        return;
    m_watcher = std::make_unique<SoundServerWatcher>(m_backoff);
    connect(
        m_watcher.get(), &SoundServerWatcher::inputsChanged, this, &MicBackend::inputsChanged, Qt::DirectConnection);
}
