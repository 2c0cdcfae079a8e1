#pragma once

#include <sys/types.h>
#include <sys/uio.h>

namespace paradox {

// The system calls that change or read a table's files, behind one seam: the
// engine calls the system's own directly; a test build can put its own in
// front of them to fail writes or to keep what a power cut would lose. Each
// behaves as the call it is named after: -1 and errno on failure.
class FileBackend {
public:
    virtual ~FileBackend() = default;
    virtual int open(const char* path, int flags, mode_t mode) = 0;
    virtual int close(int fd) = 0;
    virtual ssize_t pread(int fd, void* out, size_t len, off_t offset) = 0;
    virtual ssize_t pwritev(int fd, const iovec* iov, int count, off_t offset) = 0;
    virtual int ftruncate(int fd, off_t size) = 0;
    // Of a file or of a directory opened with O_DIRECTORY.
    virtual int fsync(int fd) = 0;
    // Never replaces what is at to when noReplace.
    virtual int rename(const char* from, const char* to, bool noReplace) = 0;
    virtual int unlink(const char* path) = 0;
};

// The system's calls, as the shipped program makes them.
[[nodiscard]] FileBackend& systemFileBackend();

// The backend in force; the system's unless a test put another.
[[nodiscard]] FileBackend& fileBackend();
// Tests only, while no table is open: null puts the system's back.
void setFileBackend(FileBackend* backend);
// Tests only, while no table is open: how many kept bytes go out in a batch
// from the writer's thread; 0 or less puts the usual size back.
void setKeptBatchBytes(long long bytes);

} // namespace paradox
