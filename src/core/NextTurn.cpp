/*
 * request() sets a flag and queues one zero-delay timer on the context.
 */
#include "core/NextTurn.h"

#include <QTimer>

NextTurn::NextTurn(QObject *context, std::function<void()> run)
    : m_context(context)
    , m_run(std::move(run))
{ }

void NextTurn::request()
{
    if (m_pending)
        return;
    m_pending = true;
    QTimer::singleShot(0, m_context, [this] {
        // The flag is cleared before running, so a request made inside m_run queues another pass.
        m_pending = false;
        m_run();
    });
}
