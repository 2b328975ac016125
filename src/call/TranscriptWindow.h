#pragma once

#include <QObject>
#include <QPointer>

#include <functional>

class CallTranscript;
class QWidget;
class Recap;
class TranscriptView;

// What the transcript page reads of the central model, handed in by it (this library does not know it).
struct TranscriptSources
{
    // The rolling recap shown in the recap block.
    QPointer<Recap> recap;
    // Whether the agent is listening at a time (seconds since 1970): the call then counts as live.
    std::function<bool(double at)> listening;
};

// Owner of the transcript window: made on the first show, kept (hidden) when closed. Main thread only.
class TranscriptWindow : public QObject
{
    Q_OBJECT
public:
    static constexpr const char *autosaveName = "MellowinTranscript";

    explicit TranscriptWindow(QObject *parent = nullptr);
    ~TranscriptWindow() override;

    CallTranscript *transcript() const { return m_transcript; }
    // None until the first show.
    QWidget *window() const;
    TranscriptView *view() const;

    void setSources(const TranscriptSources &sources);
    const TranscriptSources &sources() const { return m_sources; }

    // Whether the page shows the recap block; creates the window on first use, starts polling and brings it to
    // the front.
    void show(bool summary);
    // Closes the window when it exists (polling stops with it).
    void close();
    // The window is closing: stop polling.
    void windowWillClose();

public slots:
    // The agent's state may have changed: the page's live flag is read again.
    void agentStateChanged();

private:
    void createWindow();

    CallTranscript *m_transcript = nullptr;
    QPointer<QWidget> m_window;
    QPointer<TranscriptView> m_view;
    TranscriptSources m_sources;
};
