#include "search/SearchIndex.h"

#include "search/internal/IndexImpl.h"
#include "search/internal/PrivateFiles.h"

#include <QCryptographicHash>
#include <QDir>
#include <QFileInfo>
#include <QStandardPaths>

#include <algorithm>
#include <thread>

namespace search {

SearchIndex::SearchIndex(std::unique_ptr<SearchIndexImpl> impl)
    : m_impl(std::move(impl))
{
}

SearchIndex::~SearchIndex() = default;

QString SearchIndex::defaultDirectory()
{
    return QStandardPaths::writableLocation(QStandardPaths::GenericCacheLocation) + QStringLiteral("/tilist");
}

QString SearchIndex::indexFile(const QString& tablePath, const QString& directory)
{
    const QFileInfo info(tablePath);
    const QString canonical = info.exists() ? info.canonicalFilePath() : info.absoluteFilePath();
    const QByteArray hash = QCryptographicHash::hash(canonical.toUtf8(), QCryptographicHash::Sha256).toHex();
    const QString dir = directory.isEmpty() ? defaultDirectory() : directory;
    return QDir(dir).filePath(QStringLiteral("search-%1.sqlite").arg(QString::fromLatin1(hash.left(32))));
}

Result<std::unique_ptr<SearchIndex>> SearchIndex::open(const QString& tablePath, const IndexOptions& options)
{
    const QFileInfo info(tablePath);
    if (!info.isFile())
        return fail(QStringLiteral("%1: no such table").arg(tablePath));
    const QString dir = options.directory.isEmpty() ? defaultDirectory() : options.directory;
    if (Status s = makePrivateDirectory(dir); !s)
        return fail(s.error());
    auto impl = std::make_unique<SearchIndexImpl>();
    impl->tablePath = info.canonicalFilePath();
    impl->file = indexFile(tablePath, dir);
    const int cores = int(std::thread::hardware_concurrency());
    impl->threads = options.threads > 0 ? options.threads : buildThreads();
    // A search holds no shard in memory: each one on a thread of its own, as far as the cores go.
    impl->searchThreads = options.threads > 0 ? options.threads : std::clamp(cores, 1, kMaxSearchThreads);
    // The readers are opened while the writer checks the file, once no link is in its place.
    const auto foreign = removeForeignIndexFiles(impl->file);
    const bool warmFirst = foreign && !*foreign && QFileInfo::exists(impl->file);
    if (warmFirst)
        impl->warmReaders();
    if (Status s = impl->openWriter(); !s)
        return fail(QStringLiteral("the search index %1 cannot be used: %2").arg(impl->file, s.error()));
    if (!warmFirst)
        impl->warmReaders();
    return std::unique_ptr<SearchIndex>(new SearchIndex(std::move(impl)));
}

QString SearchIndex::path() const
{
    return m_impl->file;
}

IndexProgress SearchIndex::progress() const
{
    return m_impl->progressNow();
}

bool SearchIndex::needsRebuild() const
{
    return m_impl->damaged;
}

Result<UpdateReport> SearchIndex::update(std::stop_token stop, const ProgressCallback& progress)
{
    SearchIndexImpl& d = *m_impl;
    std::lock_guard lock(d.updateMutex);
    return d.updateLocked(stop, progress);
}

} // namespace search
