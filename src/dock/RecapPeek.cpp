/*
 * Builds the recap drawer: a header with the span and a dismiss button, then a body showing the
 * summary, the recap's problem or a waiting row. RecapPeekState picks the body from whether a
 * summary is held and whether the recap has a problem and is running. RecapPeek asks the recap for
 * a run on opening, seeds the state, and re-renders on the recap's summary, problem and running
 * signals. The recap is held through a QPointer, so it may be destroyed first: rendering then
 * stops and body() reports waiting.
 */
#include "dock/RecapPeek.h"

#include "call/Recap.h"
#include "dock/Bubble.h"
#include "notebook/MarkdownBody.h"
#include "notebook/WorkingDots.h"
#include "platform/Desktop.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QUrl>
#include <QVBoxLayout>

void RecapPeekState::opened(bool current, const std::optional<QString> &summary)
{
    // An out-of-date summary is not shown on opening; the drawer waits for the one that the new
    // run delivers.
    shown = current ? summary : std::nullopt;
}

void RecapPeekState::summaryArrived(const std::optional<QString> &summary)
{
    // Once a summary shows, later arrivals never replace it, so the text does not change while it
    // is being read.
    if (!shown)
        shown = summary;
}

RecapPeekState::Body RecapPeekState::body(bool hasProblem, bool running) const
{
    if (shown)
        return Body::summary;
    if (failed(hasProblem, running))
        return Body::failure;
    return Body::waiting;
}

namespace {

std::optional<QString> bodyOf(const Recap &recap)
{
    return recap.summary() ? std::optional<QString>(recap.summary()->body) : std::nullopt;
}

} // namespace

RecapPeek::RecapPeek(Recap &recap, bool dark, std::function<void()> dismiss, QWidget *parent)
    : QWidget(parent)
    , m_recap(&recap)
    , m_dark(dark)
    , m_dismiss(std::move(dismiss))
{
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(8);
    auto *header = new QHBoxLayout;
    header->setSpacing(8);
    header->addWidget(Bubble::label(QStringLiteral("Last ") + recap.span(), 13, QFont::DemiBold,
        Bubble::primary(dark, 0.7), Bubble::Wrap::no, this));
    header->addStretch();
    m_dismissButton = new DismissButton(
        dark,
        [this] {
            // The dismiss callback may be empty; the check avoids calling an empty std::function.
            if (m_dismiss)
                m_dismiss();
        },
        this);
    header->addWidget(m_dismissButton);
    layout->addLayout(header);

    recap.opened();
    m_state.opened(recap.current(), bodyOf(recap));
    connect(&recap, &Recap::summaryChanged, this, [this] {
        if (m_recap)
            m_state.summaryArrived(bodyOf(*m_recap));
        render();
    });
    connect(&recap, &Recap::problemChanged, this, &RecapPeek::render);
    connect(&recap, &Recap::runningChanged, this, &RecapPeek::render);
    render();
}

RecapPeekState::Body RecapPeek::body() const
{
    return m_recap ? m_state.body(m_recap->problem().has_value(), m_recap->running()) : RecapPeekState::Body::waiting;
}

bool RecapPeek::hasDismissButton() const
{
    return !m_dismissButton->isHidden();
}

void RecapPeek::render()
{
    if (!m_recap)
        return;
    const RecapPeekState::Body now = body();
    m_dismissButton->setVisible(m_state.failed(m_recap->problem().has_value(), m_recap->running()));
    // The body is rebuilt only when its kind changes, except failure, which is rebuilt each time
    // so that a changed problem text shows.
    if (m_rendered == now && now != RecapPeekState::Body::failure)
        return;
    m_rendered = now;
    // Deleting the old body also takes it out of the layout; on the first render it is null and
    // nothing happens.
    delete m_body;
    auto *layout = static_cast<QVBoxLayout *>(this->layout());
    switch (now) {
    case RecapPeekState::Body::summary: {
        auto *markdown = new MarkdownBody(*m_state.shown, 14, Bubble::primary(m_dark), this);
        markdown->setDark(m_dark);
        // Links from the recap open only in the browser or the mail program.
        markdown->setLinkHandler([](const QString &link) {
            // A link that is not opened as a web link is tried as a mail draft.
            SystemUrlOpener opener;
            const QUrl url(link);
            if (!opener.openWebLink(url))
                opener.openMailDraft(url);
        });
        m_body = markdown;
        break;
    }
    case RecapPeekState::Body::failure: {
        m_body = Bubble::label(m_recap->problemText(), 13, QFont::Normal,
            m_dark ? QColor(255, 69, 58) : QColor(224, 53, 47), Bubble::Wrap::yes, this);
        break;
    }
    case RecapPeekState::Body::waiting: {
        auto *row = new QWidget(this);
        auto *rowLayout = new QHBoxLayout(row);
        rowLayout->setContentsMargins(0, 0, 0, 0);
        rowLayout->setSpacing(6);
        auto *dots = new WorkingDots(row);
        dots->setColor(m_dark ? QColor(10, 132, 255) : QColor(0, 122, 255));
        dots->setDotSize(4);
        dots->setActive(true);
        rowLayout->addWidget(dots);
        rowLayout->addWidget(Bubble::label(QStringLiteral("Catching up on the last ") + m_recap->span(), 12,
            QFont::Normal, Bubble::primary(m_dark, 0.7), Bubble::Wrap::no, row));
        rowLayout->addStretch();
        m_body = row;
        break;
    }
    }
    layout->addWidget(m_body);
}
