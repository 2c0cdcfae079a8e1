#include "host/Memo.h"
#include "host/FileReason.h"

#include "host/TextDecoding.h"

#include <QByteArray>
#include <QFile>

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// The whole file; "" when it was read, else why not.
QString readWhole(const QString& path, QByteArray& bytes)
{
    // Without blocking until it is known to be a regular file: a FIFO would
    // wait for a writer for ever.
    const int fd = ::open(QFile::encodeName(path).constData(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
    if (fd < 0)
        return host::describe(errno);
    struct stat st;
    QString why = ::fstat(fd, &st) != 0 ? host::describe(errno) : host::notRegularFile(st);
    if (why.isEmpty()) {
        if (const int flags = ::fcntl(fd, F_GETFL); flags < 0 || ::fcntl(fd, F_SETFL, flags & ~O_NONBLOCK) != 0)
            why = host::describe(errno);
    }
    if (!why.isEmpty()) {
        ::close(fd);
        return why;
    }
    // The size is a hint only: the file may grow.
    qsizetype capacity = qsizetype(st.st_size) + 1;
    bytes.resize(capacity);
    qsizetype len = 0;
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
            why = host::describe(errno);
            break;
        }
    }
    ::close(fd);
    bytes.resize(len);
    return why;
}

} // namespace

bool Memo::readfromfile(const QString& path)
{
    QByteArray bytes;
    m_error = readWhole(path, bytes);
    if (!m_error.isEmpty())
        return false;
    m_text = textdecoding::decodeWhole(bytes);
    return true;
}
