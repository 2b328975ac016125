/*
 * Implements Recogniser on pocketsphinx. load checks the model folder and builds a decoder
 * configuration with either the language model or a JSGF grammar. It hands the config and decoder
 * to a new object, whose destructor frees both. begin, feed, partial and end map onto one
 * pocketsphinx utterance, and m_inUtterance gates them so audio and hypotheses outside an
 * utterance are ignored.
 */
#include "ask/SphinxRecogniser.h"

#include "platform/SoundServer.h"

#include <pocketsphinx.h>

std::unique_ptr<Recogniser> Recogniser::create(const Options &options, QString *error)
{
    return SphinxRecogniser::load(options, error);
}

std::unique_ptr<SphinxRecogniser> SphinxRecogniser::load(const Options &options, QString *error)
{
    // An empty modelFolder option means the installed model's folder.
    const QString folder = options.modelFolder.isEmpty() ? SpeechModel::folder() : options.modelFolder;
    if (!SpeechModel::installed(folder)) {
        if (error)
            *error = QLatin1String("the speech model is not installed");
        return nullptr;
    }
    // These byte arrays hold the UTF-8 paths whose pointers cmd_ln_init receives; they stay alive
    // until load returns.
    const QByteArray hmm = (folder + QLatin1String("/en-us")).toUtf8();
    const QByteArray dict = (folder + QLatin1String("/cmudict-en-us.dict")).toUtf8();
    const QByteArray lm = (folder + QLatin1String("/en-us.lm.bin")).toUtf8();
    const QByteArray grammar = options.grammar.toUtf8();
    // Dither with a fixed seed: exact digital silence (a muted microphone) otherwise leaves the decoder
    // with nothing to work on, and a fixed seed keeps results repeatable.
    cmd_ln_t *config = grammar.isEmpty()
        ? cmd_ln_init(nullptr, ps_args(), TRUE, "-hmm", hmm.constData(), "-dict", dict.constData(), "-lm",
            lm.constData(), "-dither", "yes", "-seed", "1", "-logfn", "/dev/null", nullptr)
        : cmd_ln_init(nullptr, ps_args(), TRUE, "-hmm", hmm.constData(), "-dict", dict.constData(), "-jsgf",
            grammar.constData(), "-dither", "yes", "-seed", "1", "-logfn", "/dev/null", nullptr);
    if (!config) {
        if (error)
            *error = QLatin1String("the recogniser's settings were refused");
        return nullptr;
    }
    ps_decoder_t *decoder = ps_init(config);
    if (!decoder) {
        // No SphinxRecogniser owns the config yet, so it is freed here when the decoder cannot be
        // made.
        cmd_ln_free_r(config);
        if (error)
            *error = QLatin1String("the speech model did not load");
        return nullptr;
    }
    std::unique_ptr<SphinxRecogniser> recogniser(new SphinxRecogniser);
    recogniser->m_config = config;
    recogniser->m_decoder = decoder;
    return recogniser;
}

SphinxRecogniser::~SphinxRecogniser()
{
    if (m_decoder)
        ps_free(m_decoder);
    if (m_config)
        cmd_ln_free_r(m_config);
}

void SphinxRecogniser::begin()
{
    // Beginning again mid-utterance ends the open one and drops its text. If ps_start_utt fails,
    // m_inUtterance stays false, and feed, partial and end do nothing until the next begin.
    if (m_inUtterance)
        ps_end_utt(m_decoder);
    m_inUtterance = ps_start_utt(m_decoder) == 0;
}

void SphinxRecogniser::feed(const QByteArray &samples)
{
    if (!m_inUtterance)
        return;
    // Bytes are read as 16-bit samples, so the count is the byte size halved. An odd trailing byte
    // is dropped; for example, 1001 bytes give 500 samples.
    ps_process_raw(
        m_decoder, reinterpret_cast<const int16 *>(samples.constData()), size_t(samples.size()) / 2, FALSE, FALSE);
}

QString SphinxRecogniser::partial()
{
    if (!m_inUtterance)
        return QString();
    int32 score = 0;
    const char *text = ps_get_hyp(m_decoder, &score);
    return text ? QString::fromUtf8(text) : QString();
}

QString SphinxRecogniser::end()
{
    if (!m_inUtterance)
        return QString();
    // The hypothesis is read after the utterance ends, so it is the decoder's final text rather
    // than a partial.
    ps_end_utt(m_decoder);
    m_inUtterance = false;
    int32 score = 0;
    const char *text = ps_get_hyp(m_decoder, &score);
    return text ? QString::fromUtf8(text) : QString();
}
