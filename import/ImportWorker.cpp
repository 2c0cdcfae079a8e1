#include "import/ImportWorker.h"

#include "table/TIList.h"

#include <QThread>
#include <QTimer>

#include <iterator>
#include <utility>

namespace {

// A dialog that waits on a held thread looks again this often.
constexpr int kHeldRetry = 20; // ms

} // namespace

// What the run sees as its ui: status texts kept for the owner to draw,
// dialogs put to the owner's ui on its thread. Once the owner is going a
// dialog gives the answer that stops least harmfully.
class ImportWorker::WorkerUi : public HostUi {
public:
    explicit WorkerUi(ImportWorker& worker)
        : m_worker(worker)
    {
    }

    void message(const QString& text) override
    {
        std::lock_guard lock(m_worker.m_mutex);
        keepText(m_worker.m_message, text);
        m_worker.m_messageFresh = true;
    }
    using HostUi::message;

    QString msgQuestion(const QString& title, const QString& text) override
    {
        QString answer = QStringLiteral("No");
        m_worker.onOwnThread([&] { answer = m_worker.m_ui.msgQuestion(title, text); });
        return answer;
    }
    QString msgQuestionWithDefault(const QString& title, const QString& text, DefaultAnswer defaultAnswer) override
    {
        QString answer = QStringLiteral("No");
        m_worker.onOwnThread([&] { answer = m_worker.m_ui.msgQuestionWithDefault(title, text, defaultAnswer); });
        return answer;
    }
    QString msgYesNoCancel(const QString& title, const QString& text) override
    {
        QString answer = QStringLiteral("Cancel");
        m_worker.onOwnThread([&] { answer = m_worker.m_ui.msgYesNoCancel(title, text); });
        return answer;
    }
    void msgStop(const QString& title, const QString& text) override
    {
        m_worker.onOwnThread([&] { m_worker.m_ui.msgStop(title, text); });
    }
    void view(QString& value, const QString& title) override
    {
        m_worker.onOwnThread([&] { m_worker.m_ui.view(value, title); });
    }
    QStringList viewPatterns(const QString& value, const QString& title) override
    {
        QStringList patterns { value };
        m_worker.onOwnThread([&] { patterns = m_worker.m_ui.viewPatterns(value, title); });
        return patterns;
    }
    void patternsMatched(bool matched) override
    {
        m_worker.onOwnThread([&] { m_worker.m_ui.patternsMatched(matched); });
    }
    void view(const QStringList& items, const QString& title) override
    {
        if (m_worker.m_skipResults)
            return;
        m_worker.onOwnThread([&] {
            // The window may have been closed while this waited.
            if (!m_worker.m_skipResults)
                m_worker.m_ui.view(items, title);
        });
    }
    void viewResults(const QStringList& items, const QStringList& reasons, const QString& title) override
    {
        if (m_worker.m_skipResults)
            return;
        m_worker.onOwnThread([&] {
            if (!m_worker.m_skipResults)
                m_worker.m_ui.viewResults(items, reasons, title);
        });
    }

private:
    ImportWorker& m_worker;
};

ImportWorker::ImportWorker(TIList& table, HostUi& ui, QString workingDirectory, QObject* parent)
    : QObject(parent)
    , m_table(table)
    , m_ui(ui)
    , m_workerUi(std::make_unique<WorkerUi>(*this))
    , m_command(table, *m_workerUi, std::move(workingDirectory))
{
    m_command.setStopRequested([this] {
        // Held, the run waits here, between documents, for the question's answer.
        std::unique_lock lock(m_mutex);
        m_answered.wait(lock, [this] { return !m_held || m_abandoned || m_stop; });
        return m_stop.load();
    });
    m_command.setProgress([this](qint64 number, qint64 count, const QString& path) {
        {
            std::lock_guard lock(m_mutex);
            m_progress = { number, count, path, {} };
        }
        if (m_beforeFile)
            m_beforeFile(number);
    });
    m_command.setReloadTitles([this] {
        if (m_reloadTitles)
            onOwnThread(m_reloadTitles);
    });
}

ImportWorker::~ImportWorker()
{
    if (!m_thread)
        return;
    {
        // Nobody will answer a dialog any more.
        std::lock_guard lock(m_mutex);
        m_abandoned = true;
    }
    m_answered.notify_all();
    m_stop = true;
    m_thread->wait();
    delete m_thread;
    m_table.unsubscribe(m_subscription);
}

bool ImportWorker::start(std::function<void(ImportCommand&)> job)
{
    if (m_running)
        return false;
    m_running = true;
    m_stop = false;
    m_skipResults = false;
    {
        std::lock_guard lock(m_mutex);
        m_progress = {};
        m_messageFresh = false;
        m_record.reset();
        m_stored.clear();
    }
    m_storedCount = m_table.recordCount();
    m_recordWanted = true;
    // Subscribed before the thread starts and dropped after it ended: the
    // observer list is not changed while the run reads it.
    m_subscription = m_table.subscribe([this] { recordChanged(); });
    m_thread = QThread::create([this, job = std::move(job)] { job(m_command); });
    connect(m_thread, &QThread::finished, this, &ImportWorker::threadFinished, Qt::QueuedConnection);
    m_thread->start();
    return true;
}

void ImportWorker::threadFinished()
{
    m_thread->wait();
    delete m_thread;
    m_thread = nullptr;
    m_table.unsubscribe(m_subscription);
    m_subscription = 0;
    m_running = false;
    emit finished();
}

void ImportWorker::onOwnThread(const std::function<void()>& f)
{
    std::unique_lock lock(m_mutex);
    if (m_abandoned)
        return;
    m_request = &f;
    QMetaObject::invokeMethod(this, &ImportWorker::serveRequest, Qt::QueuedConnection);
    m_answered.wait(lock, [this] { return !m_request || m_abandoned; });
    m_request = nullptr;
}

void ImportWorker::serveRequest()
{
    const std::function<void()>* request = nullptr;
    {
        std::lock_guard lock(m_mutex);
        if (!m_request)
            return;
        if (m_held) {
            QTimer::singleShot(kHeldRetry, this, &ImportWorker::serveRequest);
            return;
        }
        request = m_request;
    }
    // The run waits meanwhile: what the request does to the table is safe.
    (*request)();
    {
        std::lock_guard lock(m_mutex);
        m_request = nullptr;
    }
    m_answered.notify_all();
}

void ImportWorker::requestStop()
{
    {
        std::lock_guard lock(m_mutex);
        m_stop = true;
    }
    m_answered.notify_all();
}

void ImportWorker::holdDialogs(bool hold)
{
    {
        std::lock_guard lock(m_mutex);
        m_held = hold;
    }
    m_answered.notify_all();
}

ImportWorker::Progress ImportWorker::progress() const
{
    std::lock_guard lock(m_mutex);
    return m_progress;
}

std::optional<QString> ImportWorker::takeMessage()
{
    std::lock_guard lock(m_mutex);
    if (!m_messageFresh)
        return std::nullopt;
    m_messageFresh = false;
    return QString(m_message.constData(), m_message.size());
}

std::optional<TIRecord> ImportWorker::takeRecord()
{
    std::lock_guard lock(m_mutex);
    std::optional<TIRecord> record = std::move(m_record);
    m_record.reset();
    m_recordWanted = true;
    return record;
}

ImportWorker::Stored ImportWorker::takeStored()
{
    std::lock_guard lock(m_mutex);
    return std::exchange(m_stored, {});
}

void ImportWorker::recordChanged()
{
    // On the worker thread, for every change: a record being filled in is not
    // shown, but its name goes to the progress; a copy is made only when the
    // last one was taken.
    if (m_table.hasPendingRecord()) {
        // Not current(): that would make every memo given so far into text.
        const QString& name = m_table.pendingName();
        std::lock_guard lock(m_mutex);
        if (m_progress.name != name)
            m_progress.name = name;
        return;
    }
    takeInStored();
    if (!m_recordWanted.exchange(false))
        return;
    TIRecord copy = m_table.current();
    for (QString* memo : { &copy.TIAudience, &copy.TIPreReqs, &copy.TIPurpose, &copy.TIText }) {
        if (memo->size() > recordMemoLimit)
            memo->truncate(recordMemoLimit);
    }
    std::lock_guard lock(m_mutex);
    m_record = std::move(copy);
}

void ImportWorker::takeInStored()
{
    const int64_t count = m_table.recordCount();
    // Emptied meanwhile: the positions start again.
    if (count < m_storedCount)
        m_storedCount = 0;
    Stored stored;
    for (int64_t p = m_storedCount; p < count; ++p) {
        if (auto header = m_table.header(p))
            stored.emplace_back(p + 1, std::move(*header));
    }
    m_storedCount = count;
    if (stored.empty())
        return;
    std::lock_guard lock(m_mutex);
    m_stored.insert(m_stored.end(), std::make_move_iterator(stored.begin()), std::make_move_iterator(stored.end()));
}
