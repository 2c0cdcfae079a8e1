#include "export/Exporter.h"

#include "export/CsvWriter.h"
#include "export/HtmlWriter.h"
#include "export/JsonlWriter.h"
#include "export/TIDocumentText.h"
#include "host/FileReason.h"
#include "host/SafeWrite.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <array>
#include <cerrno>
#include <condition_variable>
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

    // Takes over a descriptor open for writing.
    explicit NewFile(int fd = -1)
        : m_fd(fd)
    {
        if (m_fd >= 0)
            open(QIODevice::WriteOnly | QIODevice::Unbuffered);
    }

    // False with errno EEXIST when path is taken, by a link too.
    bool create(const QString& path)
    {
        m_fd = host::createExclusive(path, O_WRONLY);
        if (m_fd < 0) {
            setErrorString(systemError());
            return false;
        }
        return open(QIODevice::WriteOnly | QIODevice::Unbuffered);
    }
    bool syncFile()
    {
        if (::fsync(m_fd) == 0)
            return true;
        setErrorString(systemError());
        return false;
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

// What a forced txt export may replace: a directory of nothing but .asc
// files, as an earlier export leaves it. Anything else might be the user's
// own directory given by mistake.
QString notAnExportDirectory(const QString& path)
{
    const QFileInfoList entries
        = QDir(path).entryInfoList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot);
    for (const QFileInfo& e : entries) {
        if (e.isSymLink() || !e.isFile() || !e.fileName().endsWith(u".asc", Qt::CaseInsensitive))
            return QStringLiteral("holds more than TI documents");
    }
    return {};
}

// The temporaries an export writes beside its output; those of a killed
// export are removed by the next one.
constexpr QStringView kPartKind = u"part";
constexpr QStringView kOldKind = u"old"; // an output moved aside where names cannot be exchanged

void removeStale(const QString& path)
{
    host::removeStaleTemporaries(path, kPartKind);
    host::removeStaleTemporaries(path, kOldKind);
}

// Removes a temporary output unless it was put in place.
class TemporaryOutput {
public:
    TemporaryOutput(QString path, bool directory)
        : m_path(std::move(path))
        , m_directory(directory)
    {
    }
    ~TemporaryOutput()
    {
        if (m_path.isEmpty())
            return;
        if (m_directory)
            host::removeDirectoryOfFiles(m_path);
        else
            ::unlink(QFile::encodeName(m_path).constData());
    }
    const QString& path() const { return m_path; }
    void placed() { m_path.clear(); }

private:
    QString m_path;
    bool m_directory;
};

} // namespace

Exporter::Exporter(const RecordSource& source, OutputFilter filter)
    : m_source(source)
    , m_filter(std::move(filter))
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

std::unique_ptr<RecordWriter> Exporter::makeWriter(ExportFormat format, QIODevice& device) const
{
    const QStringList names = m_source.fieldNames();
    if (format == ExportFormat::Csv) {
        auto csv = std::make_unique<CsvWriter>(device, names);
        csv->setSpreadsheetSafe(m_spreadsheetSafe);
        return csv;
    }
    if (format == ExportFormat::Jsonl)
        return std::make_unique<JsonlWriter>(device, names);
    return std::make_unique<HtmlWriter>(device);
}

Status Exporter::run(ExportFormat format, const QString& path, const std::vector<int64_t>& positions)
{
    m_refusedExisting = false;
    // Nothing to write leaves nothing behind, not an empty file.
    if (positions.empty())
        return fail(QStringLiteral("no documents to export; %1 is not written").arg(path));
    if (format == ExportFormat::Txt)
        return writeDirectory(path, positions);
    return writeFile(path, [&](QIODevice& device) -> Status {
        const std::unique_ptr<RecordWriter> writer = makeWriter(format, device);
        return writeRecords(*writer, path, positions);
    });
}

Status Exporter::run(ExportFormat format, QIODevice& device, const std::vector<int64_t>& positions)
{
    m_refusedExisting = false;
    if (format == ExportFormat::Txt)
        return fail(QStringLiteral("txt is a directory of files and cannot go to standard output"));
    if (positions.empty())
        return fail(QStringLiteral("no documents to export"));
    const std::unique_ptr<RecordWriter> writer = makeWriter(format, device);
    return writeRecords(*writer, QStringLiteral("standard output"), positions);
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

Status Exporter::checkTarget(const QString& path, const host::DirectoryCheck& directory)
{
    bool taken = false;
    if (const QString why = host::notReplaceable(path, directory, &taken); !why.isEmpty())
        return fail(QStringLiteral("%1 %2; it is not replaced").arg(path, why));
    if (taken && !m_force) {
        m_refusedExisting = true;
        return fail(QStringLiteral("%1 exists").arg(path));
    }
    return {};
}

Status Exporter::place(const QString& temporary, const QString& path, const host::DirectoryCheck& directory)
{
    if (m_force) {
        if (Status s = host::replace(temporary, path, directory); !s)
            return fail(QStringLiteral("Cannot replace %1: %2").arg(path, s.error()));
        return {};
    }
    // Never over what came since the check, a link least of all.
    if (const int e = host::placeNew(temporary, path)) {
        if (e != EEXIST)
            return fail(QStringLiteral("Cannot create %1: %2").arg(path, host::describe(e)));
        if (Status s = checkTarget(path, directory); !s)
            return s;
        // Taken at the rename and gone again since.
        return fail(QStringLiteral("Cannot create %1: %2").arg(path, host::describe(e)));
    }
    return {};
}

Status Exporter::writeFile(const QString& path, const std::function<Status(QIODevice&)>& write)
{
    m_refusedExisting = false;
    if (Status s = checkTarget(path, {}); !s)
        return s;
    removeStale(path);
    auto created = host::createTemporaryFile(path, kPartKind);
    if (!created)
        return fail(QStringLiteral("Cannot create %1: %2").arg(path, created.error()));
    TemporaryOutput output(created->path, false);
    NewFile file(created->fd);
    std::unique_ptr<QIODevice> filtered = m_filter ? m_filter(file) : nullptr;
    const Status written = write(filtered ? *filtered : file);
    filtered.reset();
    if (!written)
        return written;
    // On disk before it takes the name: a crash must leave the old file or the whole new one.
    if (!file.syncFile() || !file.closeFile())
        return fail(QStringLiteral("Cannot write %1: %2").arg(path, file.errorString()));
    if (Status s = place(output.path(), path, {}); !s)
        return s;
    output.placed();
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
    if (Status s = checkTarget(path, notAnExportDirectory); !s)
        return s;
    removeStale(path);
    auto created = host::createTemporaryDirectory(path, kPartKind);
    if (!created)
        return fail(QStringLiteral("Cannot create %1: %2").arg(path, created.error()));
    TemporaryOutput output(created->path, true);

    const auto total = int64_t(positions.size());
    int64_t done = 0;
    QString text;
    FileWriterThread files([this, dir = output.path()](const QString& fileName, const QByteArray& bytes) {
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
    if (Status s = place(output.path(), path, notAnExportDirectory); !s)
        return s;
    output.placed();
    return {};
}
