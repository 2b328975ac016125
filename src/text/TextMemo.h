#pragma once

#include <QHash>
#include <QMutex>
#include <QMutexLocker>
#include <QString>

// A process-wide memo keyed by the whole input text. When full it is emptied before the next insert:
// no eviction bookkeeping, and memory stays bounded by `limit` entries.
template <typename Value> class TextMemo
{
public:
    explicit TextMemo(qsizetype limit)
        : m_limit(limit)
    { }

    // The lock is never held while `make` runs, so two threads missing on the same text both compute it
    // and the later insert wins with an equal value.
    template <typename Make> Value value(const QString &text, Make &&make)
    {
        {
            QMutexLocker locker(&m_lock);
            const auto it = m_store.constFind(text);
            if (it != m_store.constEnd())
                return *it;
        }
        Value made = make();
        QMutexLocker locker(&m_lock);
        if (m_store.size() >= m_limit)
            m_store.clear();
        m_store.insert(text, made);
        return made;
    }

    qsizetype count() const
    {
        QMutexLocker locker(&m_lock);
        return m_store.size();
    }

    bool contains(const QString &text) const
    {
        QMutexLocker locker(&m_lock);
        return m_store.contains(text);
    }

    void clear()
    {
        QMutexLocker locker(&m_lock);
        m_store.clear();
    }

    qsizetype limit() const { return m_limit; }

private:
    QHash<QString, Value> m_store;
    mutable QMutex m_lock;
    const qsizetype m_limit;
};
