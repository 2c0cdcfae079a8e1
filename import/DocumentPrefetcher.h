#pragma once

#include "import/DocumentReader.h"

#include <QStringList>

#include <condition_variable>
#include <deque>
#include <mutex>
#include <thread>

// The first stage of an import: the files of a run read ahead, in the run's
// order, on a thread of their own, while the documents before them are being
// stored. At most maxDocuments documents and maxBytes bytes wait at a time (a
// document larger than that only when nothing else waits), so memory stays
// bounded however far ahead the reading could get. Without a thread each
// document is read when it is asked for.
class DocumentPrefetcher {
public:
    static constexpr int maxDocuments = 8;
    static constexpr qint64 maxBytes = 32 << 20;

    DocumentPrefetcher(QStringList paths, qint64 sizeLimit, bool threaded);
    ~DocumentPrefetcher();
    DocumentPrefetcher(const DocumentPrefetcher&) = delete;
    DocumentPrefetcher& operator=(const DocumentPrefetcher&) = delete;

    // The next file of the run, read; each path is taken once, in order.
    ReadDocument take(const QString& path);

private:
    void readAhead();

    QStringList m_paths;
    qint64 m_sizeLimit;
    qsizetype m_taken = 0; // paths handed out
    std::mutex m_mutex;
    std::condition_variable m_changed;
    std::deque<ReadDocument> m_ready;
    qint64 m_readyBytes = 0;
    bool m_stop = false;
    std::thread m_thread;
};
