#include "import/DocumentPrefetcher.h"

DocumentPrefetcher::DocumentPrefetcher(QStringList paths, qint64 sizeLimit, bool threaded, ReadFunction read)
    : m_paths(std::move(paths))
    , m_sizeLimit(sizeLimit)
    , m_read(std::move(read))
{
    if (threaded && m_paths.size() > 1)
        m_thread = std::thread([this] { readAhead(); });
}

DocumentPrefetcher::~DocumentPrefetcher()
{
    {
        std::lock_guard lock(m_mutex);
        m_stop = true;
    }
    m_changed.notify_all();
    if (m_thread.joinable())
        m_thread.join();
}

bool DocumentPrefetcher::mayReadHead() const
{
    return m_next < m_paths.size()
        && (m_waiting.empty() || (qsizetype(m_waiting.size()) < maxDocuments && m_bytes < maxBytes));
}

DocumentPrefetcher::Waiting* DocumentPrefetcher::incomplete()
{
    if (m_bytes >= maxBytes)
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
    for (;;) {
        m_changed.wait(lock, [this] { return m_stop || mayReadHead() || incomplete() || m_next == m_paths.size(); });
        if (m_stop)
            return;
        // Heads first: a run of duplicates needs nothing else.
        if (mayReadHead()) {
            const QString path = m_paths[m_next++];
            lock.unlock();
            ReadDocument doc = readDocumentHead(path, m_sizeLimit, DocumentReader::headBytes, m_read);
            lock.lock();
            m_bytes += doc.bytes.size();
            m_waiting.push_back({ std::move(doc), false });
            m_changed.notify_all();
        } else if (Waiting* w = incomplete()) {
            // Stays put meanwhile: take() waits for it, nothing else removes it.
            w->reading = true;
            const qsizetype before = w->document.bytes.size();
            lock.unlock();
            completeDocument(w->document, m_read);
            lock.lock();
            w->reading = false;
            m_bytes += w->document.bytes.size() - before;
            m_changed.notify_all();
        } else if (m_next == m_paths.size()) {
            return;
        }
    }
}

ReadDocument DocumentPrefetcher::take(const QString& path)
{
    // Off the run's order (never, as the command asks): read it here.
    if (m_taken >= m_paths.size() || m_paths[m_taken] != path)
        return readDocumentHead(path, m_sizeLimit, DocumentReader::headBytes, m_read);
    ++m_taken;
    if (!m_thread.joinable())
        return readDocumentHead(path, m_sizeLimit, DocumentReader::headBytes, m_read);
    ReadDocument doc;
    {
        std::unique_lock lock(m_mutex);
        m_changed.wait(lock, [this] { return !m_waiting.empty() && !m_waiting.front().reading; });
        doc = std::move(m_waiting.front().document);
        m_waiting.pop_front();
        m_bytes -= doc.bytes.size();
    }
    m_changed.notify_all();
    return doc;
}
