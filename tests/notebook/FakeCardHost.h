/*
 * Stands in for the card host in tests. Each query answers from a public field unless realDeck or
 * realLog is set: then the pinning, age, hover, close, toggle and engagement calls go to the deck,
 * and vote and append go to the log. Most requests the card makes are also appended to a list, so
 * a test can compare what was asked, in order. The clock, sharing, copying, link opening, perform
 * and inferVote never forward.
 */
#pragma once

#include "notebook/CardDeck.h"
#include "notebook/CardPresentation.h"
#include "notebook/NotebookLog.h"

#include <QJsonDocument>
#include <QList>
#include <QStringList>
#include <QUrl>

// A card host for tests: answers from its fields and records what the card asked of it. With a deck or a
// log set, those parts go to the real objects instead.
struct FakeCardHost : CardHost
{
    // Holds the arguments of one vote call; the defaulted == lets a test compare the votes list
    // with EXPECT_EQ.
    struct Vote
    {
        std::optional<bool> up;
        QString reason;
        QString source;
        bool operator==(const Vote &) const = default;
    };

    // Answers.
    bool pinned = false;
    double cardAge = 0;
    std::optional<QString> hover;
    bool mayShare = true;
    // now() returns this value, so a test moves time by setting it.
    double clock = 1000;
    CardDeck *realDeck = nullptr;
    NotebookLog *realLog = nullptr;

    // What was asked.
    QList<Vote> votes;
    QList<QByteArray> appended;
    QStringList closed;
    QList<bool> engaged;
    QStringList copied;
    QList<QUrl> opened;
    QStringList inferred;
    QList<int> performed;
    QStringList shared;

    void perform(const PadNote &, int index) override { performed.append(index); }
    void inferVote(const PadNote &, const QString &source) override { inferred.append(source); }
    void share(const PadNote &note) override { shared.append(note.id); }
    bool canShare() const override { return mayShare; }
    bool isSharing(const QString &) const override { return false; }
    void vote(const PadNote &note, std::optional<bool> up, const QString &reason, const QString &source) override
    {
        votes.append({ up, reason, source });
        if (realLog)
            realLog->vote(note, up, reason, source);
    }
    bool append(const QJsonObject &record, double at) override
    {
        // Kept as compact JSON so tests can compare whole lines byte for byte; with no log set the
        // append counts as written.
        appended.append(QJsonDocument(record).toJson(QJsonDocument::Compact));
        return realLog ? realLog->append(record, at) : true;
    }
    bool isPinned(const PadNote &note) const override
    {
        // Without a deck an alert note never reads as pinned, whatever pinned holds.
        return realDeck ? realDeck->isPinned(note) : !note.alert && pinned;
    }
    double age(const QString &id, double now) const override { return realDeck ? realDeck->age(id, now) : cardAge; }
    std::optional<QString> hovered() const override { return realDeck ? realDeck->hovered() : hover; }
    void close(const QString &id) override
    {
        closed.append(id);
        if (realDeck)
            realDeck->close(id);
    }
    void togglePin(const QString &id, double now) override
    {
        if (realDeck)
            realDeck->togglePin(id, now);
    }
    void setEngaged(const QString &id, bool on) override
    {
        engaged.append(on);
        if (realDeck)
            realDeck->setEngaged(id, on);
    }
    void copyText(const QString &text) override { copied.append(text); }
    bool openWebLink(const QUrl &url) override
    {
        opened.append(url);
        // Every link is recorded and reported as opened, whatever its scheme.
        return true;
    }
    double now() const override { return clock; }
    CardDeck *deck() const override { return realDeck; }
    NotebookLog *log() const override { return realLog; }
};
