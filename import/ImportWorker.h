#pragma once

#include "host/HostUi.h"
#include "import/ImportCommand.h"
#include "table/TIRecord.h"

#include <QObject>
#include <QString>

#include <atomic>
#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <utility>
#include <vector>

class QThread;
class TIList;

// Runs the import command on a thread of its own, so that the thread that
// made this object (the form's) stays free. Each dialog of the run is put to
// the given ui on that thread while the run waits for the answer, so dialogs
// stay modal and come in their order. Status texts, the progress and the
// record last stored are kept for that thread to draw when it likes.
//
// The table belongs to the run from start() until finished(): nothing else
// may touch it meanwhile, except inside a dialog of the run or the reload of
// the titles, while the run waits.
class ImportWorker : public QObject {
    Q_OBJECT

public:
    // Memos of the records handed out are cut to this many characters.
    static constexpr qsizetype recordMemoLimit = 100000;

    ImportWorker(TIList& table, HostUi& ui, QString workingDirectory, QObject* parent = nullptr);
    ~ImportWorker() override;

    ImportCommand& command() { return m_command; }
    const ImportCommand& command() const { return m_command; }
    // Run on this object's thread where the command reloads the title list.
    void setReloadTitles(std::function<void()> reload) { m_reloadTitles = std::move(reload); }

    // Runs job on the worker thread; false while a run is going.
    bool start(std::function<void(ImportCommand&)> job);
    // From start() until finished() is emitted.
    bool isRunning() const { return m_running; }
    // The run stops before the next file; the results still follow.
    void requestStop();
    bool stopRequested() const { return m_stop; }
    // While held, the run's dialogs wait and the run pauses before its next
    // file (a question of this thread is up).
    void holdDialogs(bool hold);
    // The run's results are not shown: the window is going.
    void skipResults() { m_skipResults = true; }

    struct Progress {
        qint64 fileNumber = 0;
        qint64 fileCount = 0;
        QString path;
        QString name; // the document's TIName, once its header has given it
    };
    Progress progress() const;
    // The latest status text, when it changed since the last call.
    std::optional<QString> takeMessage();
    // A copy of a record the run stored or found since the last call, if any;
    // the next is copied only once this was called: as often as it is asked for.
    std::optional<TIRecord> takeRecord();
    // Every record the run stored since the last call, in table order, with
    // their 1-based positions: the fields before the memos only.
    using Stored = std::vector<std::pair<int64_t, TIRecord>>;
    Stored takeStored();

    // Called on the worker thread before each file is taken up (tests hold the run there).
    void setBeforeFile(std::function<void(qint64 fileNumber)> hook) { m_beforeFile = std::move(hook); }

signals:
    void finished();

private:
    class WorkerUi;
    // On the worker thread: runs f on this object's thread and waits for it.
    // Not run at all once this object is going.
    void onOwnThread(const std::function<void()>& f);
    void serveRequest();
    void threadFinished();
    void recordChanged();
    // On the worker thread: the records stored since it last looked.
    void takeInStored();

    TIList& m_table;
    HostUi& m_ui;
    std::unique_ptr<WorkerUi> m_workerUi;
    ImportCommand m_command;
    std::function<void()> m_reloadTitles;
    std::function<void(qint64)> m_beforeFile;
    QThread* m_thread = nullptr;
    int m_subscription = 0;
    bool m_running = false;
    std::atomic<bool> m_stop = false;
    std::atomic<bool> m_skipResults = false;

    mutable std::mutex m_mutex;
    std::condition_variable m_answered;
    const std::function<void()>* m_request = nullptr;
    bool m_held = false;
    bool m_abandoned = false;
    Progress m_progress;
    QString m_message;
    bool m_messageFresh = false;
    std::optional<TIRecord> m_record;
    std::atomic<bool> m_recordWanted = true;
    Stored m_stored;
    int64_t m_storedCount = 0; // records the table held when they were last taken in
};
