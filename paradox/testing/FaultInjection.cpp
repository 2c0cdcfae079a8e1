// Test builds only: the faults of paradox/FaultInjection.h, put in front of
// the system's calls through the engine's file seam.
#include "paradox/FaultInjection.h"

#include "paradox/internal/FileBackend.h"

#include <sys/stat.h>

#include <algorithm>
#include <mutex>

namespace paradox::testing {

namespace {

    // Each call first takes its number and verdict under m_mutex, then either returns -1 with
    // errno set, as a real call would, or goes on to the system backend. The lock is released
    // before the system call, so it guards the counters, not the order of the writes. Opens,
    // closes and unlinks pass straight through and are not counted.
    class FaultBackend final : public FileBackend {
    public:
        // Counters start again from zero with the new faults, so a fault number counts from this
        // call, not from the start of the program.
        void set(const Faults& faults)
        {
            std::lock_guard lock(m_mutex);
            m_faults = faults;
            m_changes = m_syncs = m_reads = 0;
            m_bytes = 0;
        }
        int changes()
        {
            std::lock_guard lock(m_mutex);
            return m_changes;
        }

        int open(const char* path, int flags, mode_t mode) override { return system().open(path, flags, mode); }
        int close(int fd) override { return system().close(fd); }
        ssize_t pread(int fd, void* out, size_t len, off_t offset) override
        {
            if (const int e = readFault()) {
                errno = e;
                return -1;
            }
            return system().pread(fd, out, len, offset);
        }
        ssize_t pwritev(int fd, const iovec* iov, int count, off_t offset) override
        {
            qint64 len = 0;
            for (int i = 0; i < count; ++i)
                len += qint64(iov[i].iov_len);
            // The size before the write tells how much of it is growth. If fstat fails, the size
            // is taken as 0 and everything up to the write's end counts as growth.
            struct stat st { };
            const qint64 size = ::fstat(fd, &st) == 0 ? st.st_size : 0;
            qint64 allowed = len;
            // Take a file of 1000 bytes, a write of 300 at offset 900 and 50 bytes left in the
            // limit. The growth is 200, so allowed becomes 300 - 200 + 50 = 150, and the call ends
            // as a short write up to offset 1050.
            if (const int e = changeFault(len, std::max<qint64>(0, offset + len - size), &allowed)) {
                // What a full disk lets through: the first bytes only.
                if (allowed <= 0) {
                    errno = e;
                    return -1;
                }
                iovec kept[16];
                int n = 0;
                // Copies of the pieces are shortened, so the caller's iovec array stays as it was.
                // Stopping at 16 pieces only makes the short write shorter.
                for (int i = 0; i < count && n < 16 && allowed > 0; ++i) {
                    kept[n] = iov[i];
                    kept[n].iov_len = size_t(std::min<qint64>(allowed, qint64(iov[i].iov_len)));
                    allowed -= qint64(kept[n].iov_len);
                    ++n;
                }
                // The rest, tried again, fails with the error.
                return system().pwritev(fd, kept, n, offset);
            }
            return system().pwritev(fd, iov, count, offset);
        }
        int ftruncate(int fd, off_t size) override
        {
            qint64 allowed = 0;
            // A cut has no growth, so the byte limit cannot stop it; only failChange can.
            if (const int e = changeFault(0, 0, &allowed)) {
                errno = e;
                return -1;
            }
            return system().ftruncate(fd, size);
        }
        int fsync(int fd) override
        {
            if (const int e = syncFault()) {
                errno = e;
                return -1;
            }
            return system().fsync(fd);
        }
        int rename(const char* from, const char* to, bool noReplace) override
        {
            qint64 allowed = 0;
            if (const int e = changeFault(0, 0, &allowed)) {
                errno = e;
                return -1;
            }
            return system().rename(from, to, noReplace);
        }
        int unlink(const char* path) override { return system().unlink(path); }

    private:
        static FileBackend& system() { return systemFileBackend(); }

        // The error a change of len bytes fails with (0: none), the last growth of
        // them past the end of the file; *allowed is how many may still be written.
        // Like a full disk, the byte limit stops only what needs new room.
        int changeFault(qint64 len, qint64 growth, qint64* allowed)
        {
            std::lock_guard lock(m_mutex);
            *allowed = len;
            ++m_changes;
            // Zero turns this fault off. The test is for equality, so one change fails and those
            // after it go through again.
            if (m_faults.failChange && m_changes == m_faults.failChange) {
                *allowed = 0;
                return m_faults.error;
            }
            // A negative limit means none; 0 refuses the first write that grows a file.
            if (m_faults.failAfterBytes >= 0) {
                const std::int64_t left = std::max<std::int64_t>(0, m_faults.failAfterBytes - m_bytes);
                if (growth > left) {
                    *allowed = len - growth + left;
                    // This uses up the limit, so the caller's retry finds nothing left.
                    m_bytes += left;
                    return m_faults.error;
                }
            }
            m_bytes += growth;
            return 0;
        }

        int readFault()
        {
            std::lock_guard lock(m_mutex);
            ++m_reads;
            return m_faults.failRead && m_reads == m_faults.failRead ? m_faults.error : 0;
        }

        int syncFault()
        {
            std::lock_guard lock(m_mutex);
            ++m_syncs;
            return m_faults.failSync && m_syncs == m_faults.failSync ? m_faults.error : 0;
        }

        std::mutex m_mutex;
        Faults m_faults;
        int m_changes = 0;
        int m_syncs = 0;
        int m_reads = 0;
        std::int64_t m_bytes = 0;
    };

    FaultBackend& backend()
    {
        // The engine is handed a plain pointer to this object, so it must outlive every test; a
        // static does.
        static FaultBackend b;
        return b;
    }

} // namespace

void setFaults(const Faults& faults)
{
    // The faults are set before the backend is installed, so no call can meet it with old faults
    // or counts.
    backend().set(faults);
    setFileBackend(&backend());
}

void clearFaults()
{
    // The backend stays installed with default faults, so changesSeen() goes on counting, now from
    // zero.
    setFaults(Faults {});
}

void removeFaults()
{
    backend().set(Faults {});
    setFileBackend(nullptr);
}

int changesSeen()
{
    // The count includes changes that were made to fail, but neither reads nor syncs.
    return backend().changes();
}

void setBatchBytes(std::int64_t bytes)
{
    setKeptBatchBytes(bytes);
}

} // namespace paradox::testing
