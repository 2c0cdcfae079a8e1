#include "import/BatchReader.h"
#include "import/DocumentPrefetcher.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <cerrno>
#include <filesystem>
#include <map>

#include <linux/filter.h>
#include <linux/seccomp.h>
#include <sys/prctl.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

namespace {

qsizetype openFiles()
{
    return std::distance(std::filesystem::directory_iterator("/proc/self/fd"), std::filesystem::directory_iterator());
}

QByteArray pathOf(int fd)
{
    char target[4096];
    const ssize_t n
        = ::readlink(QByteArray("/proc/self/fd/" + QByteArray::number(fd)).constData(), target, sizeof target);
    return n > 0 ? QByteArray(target, n) : QByteArray();
}

// Files whose name holds "bad<N>" fail (EIO) from byte N on.
ssize_t failingDisk(int fd, char* buffer, size_t count)
{
    const QByteArray path = pathOf(fd);
    const qsizetype at = path.indexOf("bad");
    if (at < 0)
        return ::read(fd, buffer, count);
    const off_t after = path.mid(at + 3).split('.').front().toLongLong();
    const off_t pos = ::lseek(fd, 0, SEEK_CUR);
    if (pos >= after) {
        errno = EIO;
        return -1;
    }
    return ::read(fd, buffer, std::min<size_t>(count, size_t(after - pos)));
}

// Every other read is interrupted, and none gives more than 1000 bytes.
ReadFunction stutteringDisk()
{
    return [calls = std::make_shared<std::map<int, int>>()](int fd, char* buffer, size_t count) -> ssize_t {
        if ((*calls)[fd]++ % 2 == 0) {
            errno = EINTR;
            return -1;
        }
        return ::read(fd, buffer, std::min<size_t>(count, 1000));
    };
}

void expectSame(const ReadDocument& batch, const ReadDocument& one)
{
    EXPECT_EQ(batch.path, one.path);
    EXPECT_EQ(batch.bytes, one.bytes);
    EXPECT_EQ(batch.start, one.start);
    EXPECT_EQ(batch.utf8, one.utf8);
    EXPECT_EQ(batch.error.toStdString(), one.error.toStdString());
    EXPECT_EQ(batch.reason.toStdString(), one.reason.toStdString());
    EXPECT_EQ(batch.readError.toStdString(), one.readError.toStdString());
    EXPECT_EQ(batch.tooLarge, one.tooLarge);
    EXPECT_EQ(batch.size, one.size);
    EXPECT_EQ(batch.complete(), one.complete());
}

// Every kind of file a run meets, read in batches and one by one: the two
// give the same documents, heads, refusals and read errors.
TEST(BatchReaderTest, ReadsEveryKindOfFileAsReadingItAloneDoes)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const auto write = [&](const QString& name, const QByteArray& bytes) {
        QFile f(dir.filePath(name));
        EXPECT_TRUE(f.open(QIODevice::WriteOnly));
        EXPECT_EQ(f.write(bytes), bytes.size());
        return f.fileName();
    };
    const auto filled = [](qsizetype size) {
        QByteArray bytes(size, 'x');
        for (qsizetype i = 80; i < size; i += 81)
            bytes[i] = '\n';
        return bytes;
    };
    ASSERT_TRUE(QDir(dir.path()).mkdir(QStringLiteral("sub")));
    const QString fifo = dir.filePath(QStringLiteral("fifo.asc"));
    ASSERT_EQ(::mkfifo(QFile::encodeName(fifo).constData(), 0644), 0);
    constexpr qsizetype head = DocumentReader::headBytes;
    constexpr qint64 limit = 100000;
    const QStringList files = {
        write(QStringLiteral("empty.asc"), ""),
        write(QStringLiteral("small.asc"), "PRODUCT : one\r\nline\r\n"),
        write(QStringLiteral("bom.asc"), "\xEF\xBB\xBFsnow \xE2\x98\x83\n"),
        write(QStringLiteral("latin1.asc"), "caf\xE9\n"),
        write(QStringLiteral("ctrlz.asc"), "text\x1A\xFF\xFE"),
        write(QStringLiteral("headless1.asc"), filled(head - 1)),
        write(QStringLiteral("head.asc"), filled(head)),
        write(QStringLiteral("headplus1.asc"), filled(head + 1)),
        write(QStringLiteral("large.asc"), filled(60000)),
        write(QStringLiteral("toolarge.asc"), filled(limit + 1)),
        write(QStringLiteral("atlimit.asc"), filled(limit)),
        write(QStringLiteral("bad0.asc"), filled(2000)),
        write(QStringLiteral("bad100.asc"), filled(3000)),
        write(QStringLiteral("bad5000.asc"), filled(6000)),
        write(QStringLiteral("bad50000.asc"), filled(60000)),
        write(QStringLiteral("sub/inner.asc"), "in the folder below\n"),
        dir.filePath(QStringLiteral("sub")),
        fifo,
        QStringLiteral("/dev/null"),
        dir.filePath(QStringLiteral("missing.asc")),
        dir.filePath(QStringLiteral("small.asc/below.asc")),
        dir.filePath(QStringLiteral("missing/below.asc")),
        QStringLiteral("/"),
        QStringLiteral("/nothing-here.asc"),
    };
    // More than a batch, the folder changing within one, a file twice.
    std::vector<QString> paths;
    for (int round = 0; round < 3; ++round) {
        for (const QString& file : files)
            paths.push_back(file);
        paths.push_back(files[1]);
    }
    const struct {
        const char* name;
        ReadFunction read;
    } disks[] = { { "ring", {} }, { "failing disk", failingDisk }, { "short, interrupted reads", stutteringDisk() } };
    const qsizetype before = openFiles();
    for (const auto& disk : disks) {
        SCOPED_TRACE(disk.name);
        std::unique_ptr<BatchReader> reader = BatchReader::create(disk.read);
        if (!reader)
            GTEST_SKIP() << "no io_uring here";
        for (const qsizetype headBytes : { head, DocumentPrefetcher::wholeBytes }) {
            std::vector<ReadDocument> batch = reader->read(paths, limit, headBytes);
            ASSERT_EQ(batch.size(), paths.size());
            for (size_t i = 0; i < paths.size(); ++i) {
                SCOPED_TRACE(paths[i].toStdString() + " head " + std::to_string(headBytes));
                ReadDocument one = readDocumentHead(paths[i], limit, headBytes, disk.read);
                expectSame(batch[i], one);
                // The rest of a head goes on where the head ended.
                completeDocument(batch[i], disk.read);
                completeDocument(one, disk.read);
                expectSame(batch[i], one);
            }
        }
    }
    EXPECT_EQ(openFiles(), before) << "every file is closed once its reader is gone";
}

// Run in a process of its own: what the filter takes away stays away.
int readWithoutIoUring(const QStringList& paths)
{
    sock_filter filter[] = {
        BPF_STMT(BPF_LD | BPF_W | BPF_ABS, offsetof(seccomp_data, nr)),
        BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, __NR_io_uring_setup, 0, 1),
        BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_ERRNO | EPERM),
        BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_ALLOW),
    };
    sock_fprog program { std::size(filter), filter };
    if (::prctl(PR_SET_NO_NEW_PRIVS, 1, 0, 0, 0) != 0
        || ::syscall(SYS_seccomp, SECCOMP_SET_MODE_FILTER, 0, &program) != 0)
        return 2;
    if (BatchReader::create())
        return 3;
    DocumentPrefetcher prefetch(paths, -1, true);
    for (int i = 0; i < paths.size(); ++i) {
        if (prefetch.take(paths[i]).bytes != QByteArray::number(i) + "\n")
            return 4;
    }
    return 0;
}

// Where io_uring is filtered out, as the default seccomp profile of many
// containers does, every file is read one by one instead.
TEST(BatchReaderTest, WithoutIoUringTheFilesAreReadOneByOne)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    QStringList paths;
    for (int i = 0; i < 100; ++i) {
        QFile f(dir.filePath(QStringLiteral("ti%1.asc").arg(i)));
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(QByteArray::number(i) + "\n");
        paths << f.fileName();
    }
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(std::_Exit(readWithoutIoUring(paths)), ::testing::ExitedWithCode(0), "");
}

} // namespace
