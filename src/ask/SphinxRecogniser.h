/*
 * Declares the pocketsphinx Recogniser. Its constructor is private, so load is the only way to
 * make one; it owns a decoder configuration and decoder and tracks whether an utterance is open.
 */
#pragma once

#include "ask/Recogniser.h"

struct cmd_ln_s;
struct ps_decoder_s;

// pocketsphinx's general English model. Its text is lower case without punctuation.
class SphinxRecogniser : public Recogniser
{
public:
    static std::unique_ptr<SphinxRecogniser> load(const Options &options, QString *error);
    ~SphinxRecogniser() override;

    void begin() override;
    void feed(const QByteArray &samples) override;
    QString partial() override;
    QString end() override;

private:
    SphinxRecogniser() = default;
    cmd_ln_s *m_config = nullptr;
    ps_decoder_s *m_decoder = nullptr;
    bool m_inUtterance = false;
};
