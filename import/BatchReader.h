#pragma once

#include "import/DocumentReader.h"

#include <QByteArray>
#include <QString>

#include <memory>
#include <vector>

struct io_uring_sqe;

// Reads the heads of many document files at once through io_uring: the
// opens of a batch go to the kernel in one call, their sizes in a second and
// their reads in a third, and the closes ride along with the next batch.
// Each document comes out as readDocumentHead would have read it. Anything
// the ring does not handle as expected is read the ordinary way, file by file.
// Used by one thread at a time.
class BatchReader {
public:
    static constexpr int maxFiles = 32;

    // Null where the kernel offers no io_uring with what this needs (not
    // built in, disabled, or filtered out as in many containers). With read,
    // each read is made through it instead of the ring.
    static std::unique_ptr<BatchReader> create(ReadFunction read = {});
    ~BatchReader();
    BatchReader(const BatchReader&) = delete;
    BatchReader& operator=(const BatchReader&) = delete;

    // One document for each of the paths, in their order, as
    // readDocumentHead(path, sizeLimit, headBytes, read) reads it.
    std::vector<ReadDocument> read(const std::vector<QString>& paths, qint64 sizeLimit, qsizetype headBytes);

private:
    struct Ring;
    struct Slot;

    explicit BatchReader(std::unique_ptr<Ring> ring, ReadFunction read);
    // The files of one folder, at most maxFiles, through the ring.
    void readInFolder(std::vector<Slot>& files, int folder, qint64 sizeLimit, qsizetype headBytes);
    // Submits what is queued and waits until count of the files' requests are answered.
    bool await(std::vector<Slot>& files, int count);
    io_uring_sqe* request(std::vector<Slot>& files, Slot& slot);
    void finish(Slot& slot);
    void readOneByOne(std::vector<Slot>& files, qint64 sizeLimit, qsizetype headBytes);
    void queueClose(int fd);
    int holdFolder(const QByteArray& folder);

    std::unique_ptr<Ring> m_ring;
    ReadFunction m_read;
    QByteArray m_folder;
    int m_folderFd = -1;
    // Set once the ring failed in a way a file-by-file read would not have:
    // the rest of the run is read file by file.
    bool m_broken = false;
};
