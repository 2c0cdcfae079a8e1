#include "host/FileSystem.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <algorithm>
#include <dirent.h>
#include <numeric>
#include <sys/stat.h>
#include <vector>

namespace {

// DOS wildcard match on case-folded texts: '*' any run, '?' any one character.
bool wildcardMatch(QStringView name, QStringView pattern)
{
    qsizetype n = 0, p = 0;
    qsizetype starP = -1, starN = 0;
    while (n < name.size()) {
        if (p < pattern.size() && (pattern[p] == u'?' || pattern[p] == name[n])) {
            ++n;
            ++p;
        } else if (p < pattern.size() && pattern[p] == u'*') {
            starP = p++;
            starN = n;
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

struct Entry {
    QString folded;
    QString name;
};

} // namespace

FileSystem::FileSystem(QString workingDirectory)
    : m_workingDirectory(std::move(workingDirectory))
{
}

bool FileSystem::findfirst(const QString& pattern)
{
    m_matches.clear();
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
    if (filespec.endsWith(u'/') || QFileInfo(whole).isDir()) {
        dir = whole;
        wildcard = QStringLiteral("*");
    } else {
        const qsizetype slash = filespec.lastIndexOf(u'/');
        const QString dirPart = slash < 0 ? QString() : slash == 0 ? QStringLiteral("/") : filespec.first(slash);
        dir = QDir::cleanPath(QDir(base).absoluteFilePath(dirPart));
        wildcard = filespec.sliced(slash + 1);
    }
    // As in DOS, "*.*" means every file, with or without an extension.
    if (wildcard == u"*.*")
        wildcard = QStringLiteral("*");
    wildcard = wildcard.toCaseFolded();

    DIR* d = ::opendir(QFile::encodeName(dir).constData());
    if (!d)
        return false;
    std::vector<Entry> entries;
    while (const dirent* e = ::readdir(d)) {
        const char* raw = e->d_name;
        if (raw[0] == '.' && (raw[1] == 0 || (raw[1] == '.' && raw[2] == 0)))
            continue;
        if (e->d_type != DT_REG && e->d_type != DT_LNK && e->d_type != DT_UNKNOWN)
            continue;
        QString name = QFile::decodeName(raw);
        QString folded = name.toCaseFolded();
        if (!wildcardMatch(folded, wildcard))
            continue;
        if (e->d_type != DT_REG) {
            // Follows a symbolic link to what it names.
            struct stat st;
            if (::fstatat(::dirfd(d), raw, &st, 0) != 0 || !S_ISREG(st.st_mode))
                continue;
        }
        entries.push_back({ std::move(folded), std::move(name) });
    }
    ::closedir(d);

    // Names that differ only in case keep a fixed order between them.
    std::sort(entries.begin(), entries.end(), [](const Entry& a, const Entry& b) {
        const int c = QStringView(a.folded).compare(b.folded);
        return c != 0 ? c < 0 : a.name < b.name;
    });
    const QString prefix = dir.endsWith(u'/') ? dir : dir + u'/';
    m_matches.reserve(qsizetype(entries.size()));
    for (const Entry& e : entries)
        m_matches.append(prefix + e.name);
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
