#include "import/DocumentPrefetcher.h"

DocumentPrefetcher::DocumentPrefetcher(QStringList paths, qint64 sizeLimit, bool threaded)
    : m_paths(std::move(paths))
    , m_sizeLimit(sizeLimit)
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

void DocumentPrefetcher::readAhead()
{
    for (const QString& path : std::as_const(m_paths)) {
        {
            std::unique_lock lock(m_mutex);
            m_changed.wait(lock, [this] {
                return m_stop || m_ready.empty()
                    || (qsizetype(m_ready.size()) < maxDocuments && m_readyBytes < maxBytes);
            });
            if (m_stop)
                return;
        }
        ReadDocument doc = readDocument(path, m_sizeLimit);
        {
            std::lock_guard lock(m_mutex);
            m_readyBytes += doc.bytes.size();
            m_ready.push_back(std::move(doc));
        }
        m_changed.notify_all();
    }
}

ReadDocument DocumentPrefetcher::take(const QString& path)
{
    // Off the run's order (never, as the command asks): read it here.
    if (m_taken >= m_paths.size() || m_paths[m_taken] != path)
        return readDocument(path, m_sizeLimit);
    ++m_taken;
    if (!m_thread.joinable())
        return readDocument(path, m_sizeLimit);
    ReadDocument doc;
    {
        std::unique_lock lock(m_mutex);
        m_changed.wait(lock, [this] { return !m_ready.empty(); });
        doc = std::move(m_ready.front());
        m_ready.pop_front();
        m_readyBytes -= doc.bytes.size();
    }
    m_changed.notify_all();
    return doc;
}
