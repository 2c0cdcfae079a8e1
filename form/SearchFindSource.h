#pragma once

#include "form/FindSource.h"

#include <QObject>
#include <QString>

#include <condition_variable>
#include <memory>
#include <mutex>
#include <thread>

namespace search {
class SearchIndex;
}

// The documents panel's hits from the full-text index of the table. The index is
// brought in step with the table on a thread of its own, at start and
// whenever a query is asked, so that a table changed meanwhile (by an import,
// or by another program) is found out; queries answer at once from what is
// indexed already.
class SearchFindSource : public QObject, public FindSource {
    Q_OBJECT

public:
    // indexDirectory empty: the user's cache directory.
    explicit SearchFindSource(const QString& tablePath, const QString& indexDirectory = {});
    ~SearchFindSource() override;

    [[nodiscard]] Result<FindAnswer> query(const QString& text, int limit, const Within& within = {}) override;
    FindProgress progress() const override;
    void setChanged(std::function<void()> changed) override;

    // Asks for the index to be checked against the table; does not wait.
    void requestUpdate();
    // Waits until no check is asked for or running (tests).
    void waitUntilIdle();

private:
    void run(std::stop_token stop);
    void tellChanged();

    std::unique_ptr<search::SearchIndex> m_index;
    QString m_openError;
    std::function<void()> m_changed;

    mutable std::mutex m_mutex;
    std::condition_variable_any m_wake;
    std::condition_variable m_idle;
    bool m_wanted = false;
    bool m_running = false;
    std::jthread m_thread; // last: started once the rest is there
};
