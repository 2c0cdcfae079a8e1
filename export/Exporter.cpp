#include "export/Exporter.h"

#include "export/CsvWriter.h"
#include "export/HtmlWriter.h"
#include "export/JsonlWriter.h"
#include "export/TIDocumentText.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSaveFile>
#include <QTemporaryDir>

#include <array>
#include <cerrno>
#include <condition_variable>
#include <cstdio>
#include <cstring>
#include <deque>
#include <fcntl.h>
#include <mutex>
#include <thread>
#include <unistd.h>

namespace {

struct FormatName {
    ExportFormat format;
    QStringView name;
};
constexpr std::array<FormatName, 4> kFormats { {
    { ExportFormat::Txt, u"txt" },
    { ExportFormat::Csv, u"csv" },
    { ExportFormat::Jsonl, u"jsonl" },
    { ExportFormat::Html, u"html" },
} };

QString systemError()
{
    return QString::fromLocal8Bit(std::strerror(errno));
}

bool renamePath(const QString& from, const QString& to)
{
    return std::rename(QFile::encodeName(from).constData(), QFile::encodeName(to).constData()) == 0;
}

// A device may take part of a write: the rest is offered again until it refuses.
bool writeAll(QIODevice& device, QByteArrayView bytes)
{
    while (!bytes.isEmpty()) {
        const qint64 n = device.write(bytes.data(), bytes.size());
        if (n <= 0)
            return false;
        bytes = bytes.sliced(n);
    }
    return true;
}

// A new file written through its descriptor: a txt export creates one per
// document, and QFile would look at each again after opening it.
class NewFile : public QIODevice {
public:
    ~NewFile() override { closeFile(); }

    // False with errno EEXIST when path is taken.
    bool create(const QString& path)
    {
        m_fd = ::open(QFile::encodeName(path).constData(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
        if (m_fd < 0) {
            setErrorString(systemError());
            return false;
        }
        return open(QIODevice::WriteOnly | QIODevice::Unbuffered);
    }
    bool closeFile()
    {
        if (m_fd < 0)
            return true;
        const bool closed = ::close(m_fd) == 0;
        if (!closed)
            setErrorString(systemError());
        m_fd = -1;
        QIODevice::close();
        return closed;
    }

protected:
    qint64 readData(char*, qint64) override { return -1; }
    qint64 writeData(const char* data, qint64 size) override
    {
        for (;;) {
            const ssize_t n = ::write(m_fd, data, size_t(size));
            if (n >= 0)
                return n;
            if (errno != EINTR) {
                setErrorString(systemError());
                return -1;
            }
        }
    }

private:
    int m_fd = -1;
};

// Writes the documents' files on a thread of its own: creating a file is
// mostly the kernel's work, which then overlaps the reading of the next
// records. Only a few documents wait, so that memory stays flat.
class FileWriterThread {
public:
    using Write = std::function<Status(const QString& fileName, const QByteArray& bytes)>;

    explicit FileWriterThread(Write write)
        : m_write(std::move(write))
        , m_thread([this] { run(); })
    {
    }
    ~FileWriterThread() { (void)finish(); }

    // False once a write has failed: the rest is not wanted.
    bool push(QString fileName, QByteArray bytes)
    {
        std::unique_lock lock(m_mutex);
        m_space.wait(lock, [this] { return m_queue.size() < kWaiting || m_failed; });
        if (m_failed)
            return false;
        m_queue.push_back({ std::move(fileName), std::move(bytes) });
        m_ready.notify_one();
        return true;
    }

    // Writes what still waits; the first failure, if any.
    [[nodiscard]] Status finish()
    {
        {
            std::lock_guard lock(m_mutex);
            m_closed = true;
        }
        m_ready.notify_all();
        if (m_thread.joinable())
            m_thread.join();
        return m_failure;
    }

private:
    static constexpr size_t kWaiting = 16;
    struct Job {
        QString fileName;
        QByteArray bytes;
    };

    void run()
    {
        for (;;) {
            Job job;
            {
                std::unique_lock lock(m_mutex);
                m_ready.wait(lock, [this] { return !m_queue.empty() || m_closed; });
                if (m_queue.empty())
                    return;
                job = std::move(m_queue.front());
                m_queue.pop_front();
            }
            m_space.notify_one();
            Status written = m_write(job.fileName, job.bytes);
            if (!written) {
                std::lock_guard lock(m_mutex);
                m_failure = std::move(written);
                m_failed = true;
                m_queue.clear();
                m_space.notify_all();
                return;
            }
        }
    }

    Write m_write;
    std::mutex m_mutex;
    std::condition_variable m_ready;
    std::condition_variable m_space;
    std::deque<Job> m_queue;
    bool m_closed = false;
    bool m_failed = false;
    Status m_failure;
    // Last: it starts once everything above is there.
    std::thread m_thread;
};

bool exists(const QFileInfo& info)
{
    return info.exists() || info.isSymLink();
}

// What a forced txt export may replace: a file, or a directory of nothing but
// .asc files, as an earlier export leaves it. Anything else might be the
// user's own directory given by mistake.
bool replaceableByDirectory(const QFileInfo& info)
{
    if (info.isSymLink())
        return false;
    if (info.isFile())
        return true;
    if (!info.isDir())
        return false;
    const QFileInfoList entries
        = QDir(info.filePath()).entryInfoList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot);
    for (const QFileInfo& e : entries) {
        if (e.isSymLink() || !e.isFile() || !e.fileName().endsWith(u".asc", Qt::CaseInsensitive))
            return false;
    }
    return true;
}

bool removePath(const QString& path)
{
    const QFileInfo info(path);
    if (info.isDir() && !info.isSymLink())
        return QDir(path).removeRecursively();
    return QFile::remove(path);
}

// A path beside path that nothing holds yet.
QString freeNameBeside(const QString& path, QStringView tag)
{
    const QFileInfo info(path);
    for (int i = 1;; ++i) {
        const QString candidate
            = info.absolutePath() + QStringLiteral("/.%1.%2-%3").arg(info.fileName(), tag.toString()).arg(i);
        if (!exists(QFileInfo(candidate)))
            return candidate;
    }
}

} // namespace

Exporter::Exporter(const RecordSource& source)
    : m_source(source)
{
}

Exporter::~Exporter() = default;

std::optional<ExportFormat> Exporter::formatNamed(QStringView name)
{
    for (const FormatName& f : kFormats) {
        if (name.compare(f.name, Qt::CaseInsensitive) == 0)
            return f.format;
    }
    return std::nullopt;
}

QString Exporter::formatName(ExportFormat format)
{
    for (const FormatName& f : kFormats) {
        if (f.format == format)
            return f.name.toString();
    }
    return {};
}

QString Exporter::documentFileName(const QString& tiName)
{
    QString name = tiName;
    for (QChar& c : name) {
        if (!c.isLetterOrNumber() && c != u'-' && c != u'_' && c != u'.')
            c = u'_';
    }
    if (name.isEmpty() || name.startsWith(u'.'))
        name.prepend(u'_');
    return name + QStringLiteral(".asc");
}

void Exporter::progress(int64_t done, int64_t total) const
{
    if (m_progress)
        m_progress(done, total);
}

Status Exporter::run(ExportFormat format, const QString& path, const std::vector<int64_t>& positions)
{
    if (format == ExportFormat::Txt)
        return writeDirectory(path, positions);
    const QStringList names = m_source.fieldNames();
    return writeFile(path, [&](QIODevice& device) -> Status {
        std::unique_ptr<RecordWriter> writer;
        if (format == ExportFormat::Csv) {
            auto csv = std::make_unique<CsvWriter>(device, names);
            csv->setSpreadsheetSafe(m_spreadsheetSafe);
            writer = std::move(csv);
        } else if (format == ExportFormat::Jsonl) {
            writer = std::make_unique<JsonlWriter>(device, names);
        } else {
            writer = std::make_unique<HtmlWriter>(device);
        }
        return writeRecords(*writer, path, positions);
    });
}

Status Exporter::writeDocument(int64_t position, const QString& path)
{
    auto record = m_source.record(position);
    if (!record)
        return fail(record.error());
    const QByteArray bytes = TIDocumentText::text(*record).toUtf8();
    return writeFile(path, [&](QIODevice& device) -> Status {
        if (!writeAll(device, bytes))
            return fail(QStringLiteral("Cannot write %1: %2").arg(path, device.errorString()));
        return {};
    });
}

Status Exporter::writeFile(const QString& path, const std::function<Status(QIODevice&)>& write)
{
    const QFileInfo info(path);
    if (info.isDir())
        return fail(QStringLiteral("%1 is a directory").arg(path));
    if (exists(info) && !m_force)
        return fail(QStringLiteral("%1 exists").arg(path));
    QSaveFile file(path);
    // Never written in place: a failure must leave the old file or nothing.
    file.setDirectWriteFallback(false);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Unbuffered))
        return fail(QStringLiteral("Cannot create %1: %2").arg(path, file.errorString()));
    std::unique_ptr<QIODevice> filtered = m_filter ? m_filter(file) : nullptr;
    const Status written = write(filtered ? *filtered : file);
    filtered.reset();
    if (!written) {
        file.cancelWriting();
        return written;
    }
    if (!file.commit())
        return fail(QStringLiteral("Cannot write %1: %2").arg(path, file.errorString()));
    return {};
}

Status Exporter::writeRecords(RecordWriter& writer, const QString& path, const std::vector<int64_t>& positions)
{
    const auto total = int64_t(positions.size());
    writer.begin();
    if (writer.wantsContents()) {
        for (const int64_t position : positions) {
            if (writer.failed())
                break;
            auto header = m_source.header(position);
            if (!header)
                return fail(header.error());
            writer.contentsEntry(*header);
        }
        writer.endContents();
    }
    int64_t done = 0;
    for (const int64_t position : positions) {
        if (writer.failed())
            break;
        auto record = m_source.record(position);
        if (!record)
            return fail(record.error());
        writer.write(*record);
        progress(++done, total);
    }
    writer.end();
    if (!writer.flush())
        return fail(QStringLiteral("Cannot write %1: %2").arg(path, writer.errorString()));
    return {};
}

Status Exporter::writeNewFile(const QString& dir, const QString& fileName, const QByteArray& bytes)
{
    // Two names may come to the same file name once made safe: the later one
    // gets a number rather than replacing the first.
    QString path = dir + u'/' + fileName;
    NewFile file;
    for (int n = 2; !file.create(path); ++n) {
        if (errno != EEXIST)
            return fail(QStringLiteral("Cannot create %1: %2").arg(path, file.errorString()));
        path = dir + u'/' + fileName.chopped(4) + QStringLiteral("-%1.asc").arg(n);
    }
    std::unique_ptr<QIODevice> filtered = m_filter ? m_filter(file) : nullptr;
    QIODevice& device = filtered ? *filtered : file;
    const bool written = writeAll(device, bytes);
    const QString error = device.errorString();
    filtered.reset();
    if (!written)
        return fail(QStringLiteral("Cannot write %1: %2").arg(path, error));
    if (!file.closeFile())
        return fail(QStringLiteral("Cannot write %1: %2").arg(path, file.errorString()));
    return {};
}

Status Exporter::writeDirectory(const QString& path, const std::vector<int64_t>& positions)
{
    const QFileInfo info(path);
    const bool existed = exists(info);
    if (existed && !m_force)
        return fail(QStringLiteral("%1 exists").arg(path));
    if (existed && !replaceableByDirectory(info))
        return fail(QStringLiteral("%1 holds more than TI documents; it is not replaced").arg(path));
    const QString parent = info.absolutePath();
    QTemporaryDir temp(parent + QStringLiteral("/.") + info.fileName() + QStringLiteral(".part-XXXXXX"));
    if (!temp.isValid())
        return fail(QStringLiteral("Cannot create a directory in %1: %2").arg(parent, temp.errorString()));

    const auto total = int64_t(positions.size());
    int64_t done = 0;
    QString text;
    FileWriterThread files([this, dir = temp.path()](const QString& fileName, const QByteArray& bytes) {
        return writeNewFile(dir, fileName, bytes);
    });
    for (const int64_t position : positions) {
        auto record = m_source.record(position);
        if (!record)
            return fail(record.error());
        text.resize(0);
        TIDocumentText::append(*record, text);
        if (!files.push(documentFileName(record->TIName), text.toUtf8()))
            break;
        progress(++done, total);
    }
    if (const Status written = files.finish(); !written)
        return written;

    if (!existed) {
        if (!renamePath(temp.path(), path))
            return fail(QStringLiteral("Cannot create %1: %2").arg(path, systemError()));
        temp.setAutoRemove(false);
        return {};
    }
    // The old output goes aside first, and comes back if the new one cannot take its place.
    const QString aside = freeNameBeside(path, u"old");
    if (!renamePath(path, aside))
        return fail(QStringLiteral("Cannot replace %1: %2").arg(path, systemError()));
    if (!renamePath(temp.path(), path)) {
        const QString reason = systemError();
        renamePath(aside, path);
        return fail(QStringLiteral("Cannot replace %1: %2").arg(path, reason));
    }
    temp.setAutoRemove(false);
    if (!removePath(aside))
        return fail(QStringLiteral("Cannot remove %1, which %2 replaced").arg(aside, path));
    return {};
}
