#pragma once

#include "import/BatchReader.h"
#include "import/DocumentReader.h"

#include <QStringList>

#include <atomic>
#include <condition_variable>
#include <mutex>
#include <thread>
#include <vector>

// The first stage of an import: the files of a run read ahead, in the run's
// order, on a thread of their own, while the documents before them are being
// stored. While the documents taken turn out to be duplicates, only the head
// of each file is read: a duplicate is known from its first line. While they
// turn out new, each file is read whole at once, and a head read before is
// finished while the import is busy with earlier ones; a document taken before
// that is finished by the import itself if it needs more than its head. At
// most maxDocuments documents and maxBytes bytes wait at a time (a larger
// document only when nothing else waits), so memory stays bounded however far
// ahead the reading could get. The two sides hand documents over in batches,
// and each wakes the other only when it waits. Skipping a duplicate takes less
// than reading its head: while heads are read, an import that would wait for
// the thread reads the next file itself, so that both cores read. Without a
// thread each file is read when it is taken. The thread reads a batch of files
// at a time through io_uring where the kernel offers it, unless batched is false.
class DocumentPrefetcher {
public:
    static constexpr qsizetype maxDocuments = 128;
    static constexpr qint64 maxBytes = 32 << 20;
    // A full queue is read on once this many were taken; a waiting import
    // is woken once this many are ready; heads are taken this many at once.
    static constexpr qsizetype batch = 32;
    // Files up to this size are read with one read when read whole.
    static constexpr qsizetype wholeBytes = 1 << 20;

    DocumentPrefetcher(QStringList paths, qint64 sizeLimit, bool threaded, ReadFunction read = {}, bool batched = true);
    ~DocumentPrefetcher();
    DocumentPrefetcher(const DocumentPrefetcher&) = delete;
    DocumentPrefetcher& operator=(const DocumentPrefetcher&) = delete;

    // The next file of the run; each path is taken once, in order.
    ReadDocument take(const QString& path);
    // Whether the document last taken was wanted whole (it was new, not a
    // duplicate): the files after it are read alike.
    void setWantedWhole(bool whole) { m_whole = whole; }

private:
    struct Waiting {
        ReadDocument document;
        bool reading = false; // it, or its rest, is being read outside the lock
    };
    // The documents waiting, in places that never move while one is read
    // into, nor cost an allocation that the other thread would free.
    class Queue {
    public:
        Queue()
            : m_places(maxDocuments)
        {
        }
        bool empty() const { return m_count == 0; }
        qsizetype size() const { return m_count; }
        Waiting& operator[](qsizetype i) { return m_places[size_t((m_first + i) % maxDocuments)]; }
        const Waiting& front() const { return m_places[size_t(m_first)]; }
        Waiting& front() { return m_places[size_t(m_first)]; }
        // A place at the back, being read into; at most maxDocuments wait.
        Waiting& pushBack()
        {
            Waiting& place = (*this)[m_count++];
            place.reading = true;
            return place;
        }
        void popFront()
        {
            m_places[size_t(m_first)].document = ReadDocument();
            m_first = (m_first + 1) % maxDocuments;
            --m_count;
        }

    private:
        std::vector<Waiting> m_places;
        qsizetype m_first = 0;
        qsizetype m_count = 0;
    };

    void readAhead();
    // The files the import reads at a time, while it would wait for the thread.
    static constexpr qsizetype stealCount = 8;

    // Under the lock, which it leaves while it reads: the next files of the
    // run, at most count (stealCount at most) and the room left, in their places at the back.
    void readNext(std::unique_lock<std::mutex>& lock, FolderHandle& folder, qsizetype count);
    // Under the lock: a place taken for a file, with the file as read.
    void fill(Waiting& place, ReadDocument document);
    qsizetype readSize() const { return m_whole ? wholeBytes : DocumentReader::headBytes; }
    // Under the lock: whether the thread may read another file.
    bool mayRead() const;
    // Under the lock: whether a thread that waited for room has enough of it again.
    bool roomForBatch() const;
    bool frontReady() const { return !m_waiting.empty() && !m_waiting.front().reading; }
    // Under the lock: wakes a waiting import when now or a batch is ready.
    void handOver(bool now);
    Waiting* incomplete();

    // Read by both threads: only through at(), which never detaches it from a caller's copy.
    QStringList m_paths;
    qint64 m_sizeLimit;
    ReadFunction m_read;
    std::atomic<bool> m_whole = false;
    qsizetype m_taken = 0; // paths handed out
    qsizetype m_next = 0; // paths the thread read
    std::mutex m_mutex;
    std::condition_variable m_ready; // the import waits on it
    std::condition_variable m_room; // the thread waits on it
    bool m_takerWaiting = false;
    bool m_readerWaiting = false;
    Queue m_waiting;
    // The import's: taken from the queue at once, handed out in turn.
    std::vector<ReadDocument> m_handed;
    size_t m_handedNext = 0;
    qint64 m_bytes = 0;
    bool m_stop = false;
    FolderHandle m_folder; // the thread's
    FolderHandle m_takerFolder; // the import's, for the files it reads itself
    std::unique_ptr<BatchReader> m_batch; // the thread's, when it reads in batches
    std::thread m_thread;
};
