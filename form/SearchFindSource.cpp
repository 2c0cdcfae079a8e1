#include "form/SearchFindSource.h"

#include "search/SearchIndex.h"

#include <QMetaObject>

SearchFindSource::SearchFindSource(const QString& tablePath, const QString& indexDirectory)
{
    search::IndexOptions options;
    options.directory = indexDirectory;
    auto opened = search::SearchIndex::open(tablePath, options);
    if (!opened) {
        m_openError = opened.error();
        return;
    }
    m_index = std::move(*opened);
    m_wanted = true;
    m_thread = std::jthread([this](std::stop_token stop) { run(stop); });
}

SearchFindSource::~SearchFindSource()
{
    if (m_thread.joinable()) {
        m_thread.request_stop();
        m_wake.notify_all();
        m_thread.join();
    }
}

void SearchFindSource::run(std::stop_token stop)
{
    for (;;) {
        {
            std::unique_lock lock(m_mutex);
            if (!m_wake.wait(lock, stop, [this] { return m_wanted; }))
                return;
            m_wanted = false;
            m_running = true;
        }
        // Failures show in the next query (a damaged index is made anew by the next check).
        (void)m_index->update(stop, [this](const search::IndexProgress&) { tellChanged(); });
        {
            std::lock_guard lock(m_mutex);
            m_running = false;
        }
        m_idle.notify_all();
        tellChanged();
    }
}

void SearchFindSource::tellChanged()
{
    // To the form's thread; a few times a second at most, as update() reports.
    QMetaObject::invokeMethod(
        this,
        [this] {
            if (m_changed)
                m_changed();
        },
        Qt::QueuedConnection);
}

void SearchFindSource::requestUpdate()
{
    if (!m_index)
        return;
    {
        std::lock_guard lock(m_mutex);
        m_wanted = true;
    }
    m_wake.notify_all();
}

void SearchFindSource::waitUntilIdle()
{
    std::unique_lock lock(m_mutex);
    m_idle.wait(lock, [this] { return !m_wanted && !m_running; });
}

Result<FindAnswer> SearchFindSource::query(const QString& text, int limit, const Within& within)
{
    if (!m_index)
        return fail(m_openError);
    auto parsed = search::Query::parse(text);
    if (!parsed)
        return fail(parsed.error());
    // The table may have changed since the last look: check again, meanwhile answer from what is indexed.
    requestUpdate();
    auto result = within ? m_index->search(*parsed, limit, search::SearchIndex::RecordFilter(within))
                         : m_index->search(*parsed, limit);
    if (!result)
        return fail(result.error());
    FindAnswer answer;
    answer.total = result->matches;
    for (const search::Hit& h : result->hits) {
        FindHit hit;
        hit.position = h.recordNumber;
        hit.name = h.name;
        hit.title = h.title;
        hit.snippet = h.snippet.text;
        for (const search::TextSpan& m : h.snippet.marks)
            hit.marks.append({ m.start, m.length });
        answer.hits.push_back(std::move(hit));
    }
    for (const search::Query::Term* term : parsed->positiveTerms()) {
        for (const QString& word : term->words)
            answer.terms << (term->prefix ? word + u'*' : word);
    }
    return answer;
}

FindProgress SearchFindSource::progress() const
{
    if (!m_index)
        return {};
    const search::IndexProgress p = m_index->progress();
    return { p.indexed, p.records };
}

void SearchFindSource::setChanged(std::function<void()> changed)
{
    m_changed = std::move(changed);
}
