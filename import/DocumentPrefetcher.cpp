#include "import/DocumentPrefetcher.h"

#include <algorithm>

DocumentPrefetcher::DocumentPrefetcher(
    QStringList paths, qint64 sizeLimit, bool threaded, ReadFunction read, bool batched)
    : m_paths(std::move(paths))
    , m_sizeLimit(sizeLimit)
    , m_read(std::move(read))
{
    if (!threaded || m_paths.size() <= 1)
        return;
    if (batched)
        m_batch = BatchReader::create(m_read);
    m_thread = std::thread([this] { readAhead(); });
}

DocumentPrefetcher::~DocumentPrefetcher()
{
    {
        std::lock_guard lock(m_mutex);
        m_stop = true;
    }
    m_room.notify_one();
    if (m_thread.joinable())
        m_thread.join();
}

bool DocumentPrefetcher::mayRead() const
{
    return m_next < m_paths.size()
        && (m_waiting.empty() || (qsizetype(m_waiting.size()) < maxDocuments && m_bytes < maxBytes));
}

bool DocumentPrefetcher::roomForBatch() const
{
    return m_waiting.empty()
        || (qsizetype(m_waiting.size()) <= maxDocuments - batch && m_bytes <= maxBytes - maxBytes / 4);
}

void DocumentPrefetcher::handOver(bool now)
{
    if (m_takerWaiting && frontReady() && (now || qsizetype(m_waiting.size()) >= batch)) {
        m_takerWaiting = false;
        m_ready.notify_one();
    }
}

void DocumentPrefetcher::fill(Waiting& place, ReadDocument document)
{
    m_bytes += document.bytes.size();
    place.document = std::move(document);
    place.reading = false;
}

void DocumentPrefetcher::readNext(std::unique_lock<std::mutex>& lock, FolderHandle& folder, qsizetype count)
{
    count = std::clamp<qsizetype>(
        std::min(count, maxDocuments - qsizetype(m_waiting.size())), 1, m_paths.size() - m_next);
    const qsizetype first = m_next;
    const qsizetype size = readSize();
    Waiting* places[stealCount];
    for (qsizetype i = 0; i < count; ++i)
        places[i] = &m_waiting.pushBack();
    m_next += count;
    lock.unlock();
    ReadDocument docs[stealCount];
    for (qsizetype i = 0; i < count; ++i)
        docs[i] = readDocumentHead(m_paths.at(first + i), m_sizeLimit, size, m_read, &folder);
    lock.lock();
    for (qsizetype i = 0; i < count; ++i)
        fill(*places[i], std::move(docs[i]));
}

DocumentPrefetcher::Waiting* DocumentPrefetcher::incomplete()
{
    // While duplicates come, their heads are all that is needed.
    if (!m_whole || m_bytes >= maxBytes)
        return nullptr;
    for (qsizetype i = 0; i < m_waiting.size(); ++i) {
        Waiting& w = m_waiting[i];
        if (!w.document.complete() && !w.reading)
            return &w;
    }
    return nullptr;
}

void DocumentPrefetcher::readAhead()
{
    std::unique_lock lock(m_mutex);
    while (!m_stop) {
        // A few files at a time would cost as many calls as a whole batch: the
        // thread waits for room for one, as it does when the queue is full.
        if (m_batch && mayRead() && (m_waiting.empty() || qsizetype(m_waiting.size()) <= maxDocuments - batch)) {
            const qsizetype size = readSize();
            const qsizetype room = std::min(
                maxDocuments - qsizetype(m_waiting.size()), qsizetype(std::max<qint64>(maxBytes - m_bytes, 0) / size));
            const qsizetype count
                = std::clamp<qsizetype>(std::min<qsizetype>(room, BatchReader::maxFiles), 1, m_paths.size() - m_next);
            std::vector<QString> paths;
            paths.reserve(count);
            // Their places stay put: the import takes only what is read, and only from the front.
            Waiting* places[BatchReader::maxFiles];
            for (qsizetype i = 0; i < count; ++i) {
                paths.push_back(m_paths.at(m_next++));
                places[i] = &m_waiting.pushBack();
            }
            lock.unlock();
            std::vector<ReadDocument> docs = m_batch->read(paths, m_sizeLimit, size);
            lock.lock();
            for (size_t i = 0; i < docs.size(); ++i)
                fill(*places[i], std::move(docs[i]));
            handOver(m_next == m_paths.size());
        } else if (!m_batch && mayRead()) {
            readNext(lock, m_folder, 1);
            handOver(m_next == m_paths.size());
        } else if (Waiting* w = incomplete()) {
            // Stays put meanwhile: take() waits for it, nothing else removes it.
            w->reading = true;
            const bool front = w == &m_waiting.front();
            const qsizetype before = w->document.bytes.size();
            lock.unlock();
            completeDocument(w->document, m_read);
            lock.lock();
            w->reading = false;
            m_bytes += w->document.bytes.size() - before;
            handOver(front);
        } else if (m_next == m_paths.size()) {
            break;
        } else {
            // Full: the import gets what is there, and this goes on once a batch was taken.
            handOver(true);
            while (!m_stop && !roomForBatch()) {
                m_readerWaiting = true;
                m_room.wait(lock);
            }
            m_readerWaiting = false;
        }
    }
    handOver(true);
}

ReadDocument DocumentPrefetcher::take(const QString& path)
{
    // Off the run's order (never, as the command asks): read it here.
    if (m_taken >= m_paths.size() || m_paths.at(m_taken) != path)
        return readDocumentHead(path, m_sizeLimit, readSize(), m_read);
    ++m_taken;
    if (!m_thread.joinable())
        return readDocumentHead(path, m_sizeLimit, readSize(), m_read);
    if (m_handedNext < m_handed.size())
        return std::move(m_handed[m_handedNext++]);
    m_handed.clear();
    m_handedNext = 0;
    bool wake = false;
    // Once duplicates came, and as long as they do, heads are what is read:
    // not at the start, where documents taken up whole would wait for their rest.
    const bool heads = !m_whole && m_taken > 1;
    {
        std::unique_lock lock(m_mutex);
        // Told again after every wake: the front may be taken up again before this runs.
        while (!frontReady()) {
            // While only heads are read, the import is the faster side: rather
            // than wait for the thread, it reads the files after the thread's itself.
            if (heads && mayRead()) {
                readNext(lock, m_takerFolder, stealCount);
                continue;
            }
            m_takerWaiting = true;
            m_ready.wait(lock);
        }
        m_takerWaiting = false;
        // Heads are taken up faster than the lock is had: those read are taken at once.
        do {
            m_bytes -= m_waiting.front().document.bytes.size();
            m_handed.push_back(std::move(m_waiting.front().document));
            m_waiting.popFront();
        } while (heads && frontReady() && qsizetype(m_handed.size()) < batch);
        wake = m_readerWaiting && roomForBatch();
        if (wake)
            m_readerWaiting = false;
    }
    if (wake)
        m_room.notify_one();
    return std::move(m_handed[m_handedNext++]);
}
