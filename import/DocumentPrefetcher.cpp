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

DocumentPrefetcher::Waiting* DocumentPrefetcher::incomplete()
{
    // While duplicates come, their heads are all that is needed.
    if (!m_whole || m_bytes >= maxBytes)
        return nullptr;
    for (Waiting& w : m_waiting) {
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
            for (qsizetype i = 0; i < count; ++i)
                paths.push_back(m_paths.at(m_next++));
            lock.unlock();
            std::vector<ReadDocument> docs = m_batch->read(paths, m_sizeLimit, size);
            lock.lock();
            for (ReadDocument& doc : docs) {
                m_bytes += doc.bytes.size();
                m_waiting.push_back({ std::move(doc), false });
            }
            handOver(m_next == m_paths.size());
        } else if (!m_batch && mayRead()) {
            const QString path = m_paths.at(m_next++);
            const qsizetype size = readSize();
            lock.unlock();
            ReadDocument doc = readDocumentHead(path, m_sizeLimit, size, m_read, &m_folder);
            lock.lock();
            m_bytes += doc.bytes.size();
            m_waiting.push_back({ std::move(doc), false });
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
    ReadDocument doc;
    bool wake = false;
    {
        std::unique_lock lock(m_mutex);
        // Told again after every wake: the front may be taken up again before this runs.
        while (!frontReady()) {
            m_takerWaiting = true;
            m_ready.wait(lock);
        }
        m_takerWaiting = false;
        doc = std::move(m_waiting.front().document);
        m_waiting.pop_front();
        m_bytes -= doc.bytes.size();
        wake = m_readerWaiting && roomForBatch();
        if (wake)
            m_readerWaiting = false;
    }
    if (wake)
        m_room.notify_one();
    return doc;
}
