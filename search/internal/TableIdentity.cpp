#include "search/internal/TableIdentity.h"

#include <QFile>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace search {

namespace {

    // The header's fixed part, as far as the extended header's end.
    constexpr int kHeaderBytes = 0x78;
    constexpr int kRecordCountAt = 0x06;
    constexpr int kFileFields = 5;

    std::int64_t nanoseconds(const timespec& t)
    {
        return std::int64_t(t.tv_sec) * 1000000000 + t.tv_nsec;
    }

    FileIdentity identityOf(const struct stat& st)
    {
        return FileIdentity { std::int64_t(st.st_dev), std::int64_t(st.st_ino), std::int64_t(st.st_size),
            nanoseconds(st.st_mtim), nanoseconds(st.st_ctim) };
    }

    void put(QByteArray& out, std::int64_t v)
    {
        for (int b = 0; b < 8; ++b, v >>= 8)
            out += char(v & 0xFF);
    }

    std::int64_t take(const QByteArray& in, qsizetype& at)
    {
        std::uint64_t v = 0;
        for (int b = 7; b >= 0; --b)
            v = (v << 8) | std::uint8_t(in[at + b]);
        at += 8;
        return std::int64_t(v);
    }

} // namespace

std::int64_t TableIdentity::records() const
{
    if (header.size() < kRecordCountAt + 4)
        return -1;
    std::uint32_t v = 0;
    for (int b = 3; b >= 0; --b)
        v = (v << 8) | std::uint8_t(header[kRecordCountAt + b]);
    return v;
}

bool TableIdentity::mayHaveGrownFrom(const TableIdentity& before) const
{
    auto grown = [](const FileIdentity& now, const FileIdentity& then) {
        return now.device == then.device && now.inode == then.inode && now.size >= then.size;
    };
    return valid() && before.valid() && grown(db, before.db) && grown(mb, before.mb) && records() > before.records()
        && before.records() >= 0;
}

QByteArray TableIdentity::toBlob() const
{
    QByteArray out;
    for (const FileIdentity* f : { &db, &mb }) {
        put(out, f->device);
        put(out, f->inode);
        put(out, f->size);
        put(out, f->mtimeNs);
        put(out, f->ctimeNs);
    }
    return out + header;
}

TableIdentity TableIdentity::fromBlob(const QByteArray& blob)
{
    TableIdentity id;
    if (blob.size() < 2 * kFileFields * 8)
        return id;
    qsizetype at = 0;
    for (FileIdentity* f : { &id.db, &id.mb }) {
        f->device = take(blob, at);
        f->inode = take(blob, at);
        f->size = take(blob, at);
        f->mtimeNs = take(blob, at);
        f->ctimeNs = take(blob, at);
    }
    id.header = blob.mid(at);
    return id;
}

TableIdentity identify(const QString& dbPath, const QString& mbPath)
{
    TableIdentity id;
    const int fd = ::open(QFile::encodeName(dbPath).constData(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
    if (fd < 0)
        return id;
    struct stat st { };
    if (::fstat(fd, &st) == 0 && S_ISREG(st.st_mode)) {
        char header[kHeaderBytes];
        const ssize_t got = ::pread(fd, header, sizeof header, 0);
        if (got > 0) {
            id.db = identityOf(st);
            id.header = QByteArray(header, qsizetype(got));
        }
    }
    ::close(fd);
    struct stat mb { };
    if (!mbPath.isEmpty() && ::stat(QFile::encodeName(mbPath).constData(), &mb) == 0)
        id.mb = identityOf(mb);
    return id;
}

} // namespace search
