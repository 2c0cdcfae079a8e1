#include "host/Memo.h"

#include "host/TextDecoding.h"

#include <QByteArray>
#include <QFile>

#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

bool readWhole(const QString& path, QByteArray& bytes)
{
    const int fd = ::open(QFile::encodeName(path).constData(), O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return false;
    struct stat st;
    if (::fstat(fd, &st) != 0 || S_ISDIR(st.st_mode)) {
        ::close(fd);
        return false;
    }
    // The size is a hint only: the file may not be regular or may grow.
    qsizetype capacity = S_ISREG(st.st_mode) ? qsizetype(st.st_size) + 1 : 64 * 1024;
    bytes.resize(capacity);
    qsizetype len = 0;
    bool ok = true;
    for (;;) {
        if (len == capacity) {
            capacity *= 2;
            bytes.resize(capacity);
        }
        const ssize_t n = ::read(fd, bytes.data() + len, size_t(capacity - len));
        if (n > 0) {
            len += n;
        } else if (n == 0) {
            break;
        } else if (errno != EINTR) {
            ok = false;
            break;
        }
    }
    ::close(fd);
    bytes.resize(len);
    return ok;
}

} // namespace

bool Memo::readfromfile(const QString& path)
{
    QByteArray bytes;
    if (!readWhole(path, bytes))
        return false;
    m_text = textdecoding::decodeWhole(bytes);
    return true;
}
