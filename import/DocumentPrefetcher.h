#pragma once

#include "import/DocumentReader.h"

#include <QStringList>

#include <condition_variable>
#include <deque>
#include <mutex>
#include <thread>

// The first stage of an import: the files of a run read ahead, in the run's
// order, on a thread of their own, while the documents before them are being
// stored. The head of each file comes first; the rest of the documents
// waiting is read while the import is busy with earlier ones, and a document
// taken before that is finished by the import itself if it needs more than
// its head (a duplicate does not). At most maxDocuments documents and
// maxBytes bytes wait at a time (a larger document only when nothing else
// waits), so memory stays bounded however far ahead the reading could get.
// Without a thread each file is read when it is taken.
class DocumentPrefetcher {
public:
    static constexpr qsizetype maxDocuments = 8;
    static constexpr qint64 maxBytes = 32 << 20;

    DocumentPrefetcher(QStringList paths, qint64 sizeLimit, bool threaded, ReadFunction read = {});
    ~DocumentPrefetcher();
    DocumentPrefetcher(const DocumentPrefetcher&) = delete;
    DocumentPrefetcher& operator=(const DocumentPrefetcher&) = delete;

    // The next file of the run; each path is taken once, in order.
    ReadDocument take(const QString& path);

private:
    struct Waiting {
        ReadDocument document;
        bool reading = false; // its rest is being read, outside the lock
    };

    void readAhead();
    // Under the lock: whether the thread has something to do.
    bool mayReadHead() const;
    Waiting* incomplete();

    QStringList m_paths;
    qint64 m_sizeLimit;
    ReadFunction m_read;
    qsizetype m_taken = 0; // paths handed out
    qsizetype m_next = 0; // paths whose head the thread read
    std::mutex m_mutex;
    std::condition_variable m_changed;
    std::deque<Waiting> m_waiting;
    qint64 m_bytes = 0;
    bool m_stop = false;
    std::thread m_thread;
};
