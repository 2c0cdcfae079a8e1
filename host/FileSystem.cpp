#include "host/FileSystem.h"

#include "host/FileName.h"
#include "host/FileReason.h"

#include <QDir>
#include <QFileInfo>
#include <QHash>

#include <algorithm>
#include <cerrno>
#include <dirent.h>
#include <string>
#include <sys/stat.h>
#include <vector>

namespace {

// DOS wildcard match on case-folded texts: '*' any run, '?' any one character.
bool wildcardMatch(QStringView name, QStringView pattern)
{
    qsizetype n = 0, p = 0;
    qsizetype starP = -1, starN = 0;
    while (n < name.size()) {
        // A '*' of the pattern is a wildcard even against a '*' in the name.
        if (p < pattern.size() && pattern[p] == u'*') {
            starP = p++;
            starN = n;
        } else if (p < pattern.size() && (pattern[p] == u'?' || pattern[p] == name[n])) {
            ++n;
            ++p;
        } else if (starP >= 0) {
            p = starP + 1;
            n = ++starN;
        } else {
            return false;
        }
    }
    while (p < pattern.size() && pattern[p] == u'*')
        ++p;
    return p == pattern.size();
}

bool isDigit(QChar c)
{
    return c >= u'0' && c <= u'9';
}

// Names as people count them: a run of digits by its value, so that ti2.asc
// comes before ti10.asc; every other character by its code. As a key whose
// bytes compare as the names do, made once for each name rather than at every
// comparison of a sort (and short enough for most names to need no memory of
// its own): a run becomes a digit (any other character compares with it as
// with any digit), its length without leading zeros, and its digits after
// them, so that the longer run is the larger number, of any length; any other
// character below 0x80 is itself, and one above three bytes in its order.
std::string countingKey(QStringView name)
{
    std::string key;
    key.reserve(size_t(name.size()) + 2);
    qsizetype i = 0;
    while (i < name.size()) {
        const char16_t c = name[i].unicode();
        if (c >= 0x80) {
            key.push_back(char(0x80 + (c >> 12)));
            key.push_back(char((c >> 6) & 0x3f));
            key.push_back(char(c & 0x3f));
            ++i;
            continue;
        }
        if (!isDigit(c)) {
            key.push_back(char(c));
            ++i;
            continue;
        }
        qsizetype end = i;
        while (end < name.size() && isDigit(name[end]))
            ++end;
        while (i + 1 < end && name[i] == u'0')
            ++i;
        // A name is at most 255 bytes long.
        key.push_back('0');
        key.push_back(char(std::min<qsizetype>(end - i, 255)));
        for (; i < end; ++i)
            key.push_back(char(name[i].unicode()));
    }
    return key;
}

struct Entry {
    QString folded;
    QString name;
    std::string key; // of folded, for the order
    // Of what a link names; for a plain entry 0, looked up only when needed.
    dev_t dev;
    ino_t ino;
};

struct FileId {
    dev_t dev;
    ino_t ino;
    bool operator==(const FileId&) const = default;
};

bool statPath(const QString& path, struct stat& st)
{
    return ::stat(host::fileNameToBytes(path).constData(), &st) == 0;
}

} // namespace

struct DirectoryListings {
    bool keep = false;
    qint64 scans = 0;
    std::vector<FileId> excluded;
    QStringList excludedNames; // case-folded: only entries of these names are looked up
    // The regular files of each directory read, in match order.
    QHash<QString, std::shared_ptr<const std::vector<Entry>>> byDirectory;

    bool isExcluded(dev_t dev, ino_t ino) const
    {
        return std::find(excluded.begin(), excluded.end(), FileId { dev, ino }) != excluded.end();
    }
    bool isExcluded(const Entry& e, const QString& path) const
    {
        if (excluded.empty())
            return false;
        if (e.ino)
            return isExcluded(e.dev, e.ino);
        struct stat st;
        return excludedNames.contains(e.folded) && statPath(path, st) && isExcluded(st.st_dev, st.st_ino);
    }

    // Null when dir could not be read; error is then the system's error.
    std::shared_ptr<const std::vector<Entry>> list(const QString& dir, int& error);
};

std::shared_ptr<const std::vector<Entry>> DirectoryListings::list(const QString& dir, int& error)
{
    error = 0;
    if (keep) {
        if (const auto found = byDirectory.constFind(dir); found != byDirectory.constEnd())
            return *found;
    }
    DIR* d = ::opendir(host::fileNameToBytes(dir).constData());
    if (!d) {
        error = errno;
        return nullptr;
    }
    ++scans;
    auto entries = std::make_shared<std::vector<Entry>>();
    // A listing cut short by a failing disk is no listing: its end is only told apart by errno.
    for (;;) {
        errno = 0;
        const dirent* e = ::readdir(d);
        if (!e) {
            error = errno;
            break;
        }
        const char* raw = e->d_name;
        if (raw[0] == '.' && (raw[1] == 0 || (raw[1] == '.' && raw[2] == 0)))
            continue;
        if (e->d_type != DT_REG && e->d_type != DT_LNK && e->d_type != DT_UNKNOWN)
            continue;
        Entry entry { {}, {}, {}, 0, 0 };
        if (e->d_type != DT_REG) {
            // Follows a symbolic link to what it names.
            struct stat st;
            if (::fstatat(::dirfd(d), raw, &st, 0) != 0 || !S_ISREG(st.st_mode))
                continue;
            entry.dev = st.st_dev;
            entry.ino = st.st_ino;
        }
        entry.name = host::fileNameFromBytes(raw);
        entry.folded = entry.name.toCaseFolded();
        entry.key = countingKey(entry.folded);
        entries->push_back(std::move(entry));
    }
    ::closedir(d);
    if (error)
        return nullptr;
    // One order whatever the directory's: names that count the same ("ti02",
    // "ti2") or differ only in case keep a fixed order between them.
    std::sort(entries->begin(), entries->end(), [](const Entry& a, const Entry& b) {
        int c = a.key.compare(b.key);
        if (c == 0)
            c = QStringView(a.folded).compare(b.folded);
        return c != 0 ? c < 0 : a.name < b.name;
    });
    if (keep)
        byDirectory.insert(dir, entries);
    return entries;
}

FileSystem::FileSystem(QString workingDirectory)
    : m_workingDirectory(std::move(workingDirectory))
    , m_listings(std::make_shared<DirectoryListings>())
{
}

void FileSystem::setExcluded(const QStringList& paths)
{
    m_listings->excluded.clear();
    m_listings->excludedNames.clear();
    for (const QString& p : paths) {
        struct stat st;
        if (statPath(p, st)) {
            m_listings->excluded.push_back({ st.st_dev, st.st_ino });
            m_listings->excludedNames.append(QFileInfo(p).fileName().toCaseFolded());
        }
    }
}

void FileSystem::keepListings(bool keep)
{
    m_listings->keep = keep;
    if (!keep)
        m_listings->byDirectory.clear();
}

qint64 FileSystem::directoryScans() const
{
    return m_listings->scans;
}

QString FileSystem::notADirectory(const QString& dir)
{
    struct stat st;
    const int error = ::stat(host::fileNameToBytes(dir).constData(), &st) == 0 ? 0 : errno;
    if (!error && S_ISDIR(st.st_mode))
        return {};
    const QString shown = host::displayFileName(dir);
    if (error == ENAMETOOLONG)
        return shown + QStringLiteral(": ") + host::describe(ENAMETOOLONG);
    if (error && error != ENOENT && error != ENOTDIR)
        return QStringLiteral("cannot read %1: %2").arg(shown, host::describe(error));
    return shown + QStringLiteral(" is not a directory");
}

bool FileSystem::findfirst(const QString& pattern)
{
    m_matches.clear();
    m_error.clear();
    m_current = -1;

    QString filespec = pattern;
    filespec.replace(u'\\', u'/');
    if (filespec == u"~" || filespec.startsWith(u"~/"))
        filespec = QDir::homePath() + filespec.sliced(1);
    if (filespec.isEmpty())
        return false;
    const QString base = m_workingDirectory.isEmpty() ? QDir::currentPath() : m_workingDirectory;

    QString dir;
    QString wildcard;
    const QString whole = QDir::cleanPath(QDir(base).absoluteFilePath(filespec));
    struct stat st;
    const bool exists = statPath(whole, st);
    const int statError = exists ? 0 : errno;
    // No name that long can be there, nor be looked for.
    if (statError == ENAMETOOLONG) {
        m_error = host::displayFileName(pattern) + QStringLiteral(": ") + host::describe(ENAMETOOLONG);
        return false;
    }
    if (filespec.endsWith(u'/') || (exists && S_ISDIR(st.st_mode))) {
        dir = whole;
        wildcard = QStringLiteral("*");
    } else {
        const qsizetype slash = filespec.lastIndexOf(u'/');
        wildcard = filespec.sliced(slash + 1);
        const bool plainName = !wildcard.contains(u'*') && !wildcard.contains(u'?');
        // A plain name of a file is that file: no directory to read.
        if (exists && S_ISREG(st.st_mode) && plainName) {
            if (m_listings->isExcluded(st.st_dev, st.st_ino))
                return false;
            m_matches.append(whole);
            m_current = 0;
            return true;
        }
        // Named, it is wanted: why it cannot be had says more than no match.
        if (plainName && exists) {
            m_error = host::displayFileName(whole) + QStringLiteral(": ") + host::notRegularFile(st);
            return false;
        }
        if (plainName && statError != ENOENT && statError != ENOTDIR) {
            m_error = QStringLiteral("cannot read %1: %2").arg(host::displayFileName(whole), host::describe(statError));
            return false;
        }
        const QString dirPart = slash < 0 ? QString() : slash == 0 ? QStringLiteral("/") : filespec.first(slash);
        dir = QDir::cleanPath(QDir(base).absoluteFilePath(dirPart));
    }
    // As in DOS, "*.*" means every file, with or without an extension.
    if (wildcard == u"*.*")
        wildcard = QStringLiteral("*");
    wildcard = wildcard.toCaseFolded();

    int listError = 0;
    const auto entries = m_listings->list(dir, listError);
    if (!entries) {
        // A missing directory holds no matches; any other failure is the disk's or the path's.
        if (listError == ENAMETOOLONG)
            m_error = host::displayFileName(pattern) + QStringLiteral(": ") + host::describe(ENAMETOOLONG);
        else if (listError != ENOENT)
            m_error = QStringLiteral("cannot read %1: %2").arg(host::displayFileName(dir), host::describe(listError));
        return false;
    }
    const QString prefix = dir.endsWith(u'/') ? dir : dir + u'/';
    for (const Entry& e : *entries) {
        if (!wildcardMatch(e.folded, wildcard))
            continue;
        QString path = prefix + e.name;
        if (!m_listings->isExcluded(e, path))
            m_matches.append(std::move(path));
    }
    if (m_matches.isEmpty())
        return false;
    m_current = 0;
    return true;
}

bool FileSystem::findPath(const QString& path)
{
    m_matches.clear();
    m_error.clear();
    m_current = -1;
    if (path.isEmpty())
        return false;
    const QString base = m_workingDirectory.isEmpty() ? QDir::currentPath() : m_workingDirectory;
    const QString whole = QDir::cleanPath(QDir(base).absoluteFilePath(path));
    struct stat st;
    if (!statPath(whole, st)) {
        const int error = errno;
        if (error == ENAMETOOLONG)
            m_error = host::displayFileName(path) + QStringLiteral(": ") + host::describe(ENAMETOOLONG);
        else if (error != ENOENT && error != ENOTDIR)
            m_error = QStringLiteral("cannot read %1: %2").arg(host::displayFileName(whole), host::describe(error));
        return false;
    }
    if (S_ISREG(st.st_mode)) {
        if (m_listings->isExcluded(st.st_dev, st.st_ino))
            return false;
        m_matches.append(whole);
    } else if (S_ISDIR(st.st_mode)) {
        int listError = 0;
        const auto entries = m_listings->list(whole, listError);
        if (!entries) {
            m_error = QStringLiteral("cannot read %1: %2").arg(host::displayFileName(whole), host::describe(listError));
            return false;
        }
        const QString prefix = whole.endsWith(u'/') ? whole : whole + u'/';
        for (const Entry& e : *entries) {
            QString file = prefix + e.name;
            if (!m_listings->isExcluded(e, file))
                m_matches.append(std::move(file));
        }
    } else {
        m_error = host::displayFileName(whole) + QStringLiteral(": ") + host::notRegularFile(st);
        return false;
    }
    if (m_matches.isEmpty())
        return false;
    m_current = 0;
    return true;
}

bool FileSystem::findnext()
{
    if (m_current < 0 || m_current >= m_matches.size())
        return false;
    ++m_current;
    return m_current < m_matches.size();
}

QString FileSystem::fullname() const
{
    if (m_current < 0 || m_current >= m_matches.size())
        return QString();
    return m_matches[m_current];
}
