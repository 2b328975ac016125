// A note turned into the card shared into the call, and the host tool's answer to a failed share.
#include "FuzzInput.h"

#include "text/SharedCard.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const QList<QByteArray> fields = FuzzInput::fields(data, size);
    const auto field = [&](qsizetype i) { return i < fields.size() ? QString::fromUtf8(fields[i]) : QString(); };
    SharedCard::Card card;
    card.title = field(0);
    card.body = field(1);
    card.alert = size % 2 == 1;
    for (qsizetype i = 2; i + 1 < fields.size(); i += 2) {
        card.links.append({ field(i), field(i + 1) });
        card.sources.append(field(i));
        card.actions.append(i % 4 == 0 ? SharedCard::Action::open(field(i), field(i + 1))
                                       : SharedCard::Action::copy(field(i), field(i + 1)));
    }
    SharedCard::json(card);
    SharedCard::postID(field(0));
    SharedCard::failureReason(FuzzInput::text(data, size), false);
    return 0;
}
