// A notebook the agent writes: JSON lines folded into the notebook's state, as the notebook reader does.
#include "FuzzInput.h"

#include "notebook/NotebookRecords.h"

#include <QJsonDocument>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    NotebookState state;
    bool news = false;
    for (const QByteArray &line : FuzzInput::bytes(data, size).split('\n')) {
        const QJsonDocument doc = QJsonDocument::fromJson(line);
        if (!doc.isObject())
            continue;
        const NotebookRecords::Outcome out = NotebookRecords::apply(state, doc.object(), news);
        if (out.landed)
            NotebookRecords::clearStatus(state, out.landed->at);
        news = !news;
    }
    return 0;
}
