#include "import/BatchReader.h"

#include "host/FileName.h"

#include <liburing.h>

#include <cerrno>
#include <climits>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

// Only the system calls are made here: what each file's answers make of it is
// the reader's (startReading, readOpened), as for readDocumentHead. The tests
// hold the two side by side for every kind of file.

struct BatchReader::Ring {
    ~Ring() { io_uring_queue_exit(&ring); }

    io_uring ring {};
    bool skipCloseAnswers = false;
};

struct BatchReader::Slot {
    ReadDocument doc;
    QByteArray native;
    qsizetype name = 0; // where the file's name starts in native
    int fd = -1;
    int answer = 0; // the ring's last answer for it
    bool done = false;
    qsizetype want = 0; // what the first read asks for
};

namespace {

constexpr int kNoAnswer = INT_MIN;
constexpr int kOpenFlags = O_RDONLY | O_CLOEXEC | O_NONBLOCK;

bool inFolder(const QByteArray& native, qsizetype& slash)
{
    slash = native.lastIndexOf('/');
    return slash > 0 && slash + 1 < native.size();
}

} // namespace

std::unique_ptr<BatchReader> BatchReader::create(ReadFunction read)
{
    auto ring = std::make_unique<Ring>();
    io_uring_params params {};
    params.flags = IORING_SETUP_COOP_TASKRUN;
    // A batch's opens and the closes of the batch before it.
    constexpr unsigned entries = 2 * maxFiles;
    int r = io_uring_queue_init_params(entries, &ring->ring, &params);
    if (r == -EINVAL) {
        params = {};
        r = io_uring_queue_init_params(entries, &ring->ring, &params);
    }
    if (r < 0) {
        ring.release(); // nothing to tear down
        return nullptr;
    }
    // Reads go on from the file's position, where the rest of a head is read later.
    bool usable = (params.features & IORING_FEAT_RW_CUR_POS) != 0;
    if (io_uring_probe* probe = io_uring_get_probe_ring(&ring->ring)) {
        for (const int op : { IORING_OP_OPENAT, IORING_OP_READ, IORING_OP_CLOSE })
            usable = usable && io_uring_opcode_supported(probe, op);
        io_uring_free_probe(probe);
    } else {
        usable = false;
    }
    if (!usable)
        return nullptr;
    ring->skipCloseAnswers = (params.features & IORING_FEAT_CQE_SKIP) != 0;
    // What the kernel hands to a worker thread: one worker that takes them
    // all in turn costs far less than waking one for each.
    unsigned workers[2] = { 1, 1 };
    io_uring_register_iowq_max_workers(&ring->ring, workers);
    return std::unique_ptr<BatchReader>(new BatchReader(std::move(ring), std::move(read)));
}

BatchReader::BatchReader(std::unique_ptr<Ring> ring, ReadFunction read)
    : m_ring(std::move(ring))
    , m_read(std::move(read))
{
}

BatchReader::~BatchReader()
{
    // The closes still queued.
    if (!m_broken)
        io_uring_submit(&m_ring->ring);
    if (m_folderFd >= 0)
        ::close(m_folderFd);
}

int BatchReader::holdFolder(const QByteArray& folder)
{
    if (m_folderFd >= 0 && folder == m_folder)
        return m_folderFd;
    if (m_folderFd >= 0)
        ::close(m_folderFd);
    m_folder = folder;
    m_folderFd = ::open(m_folder.constData(), O_PATH | O_DIRECTORY | O_CLOEXEC);
    return m_folderFd;
}

void BatchReader::queueClose(int fd)
{
    io_uring_sqe* sqe = io_uring_get_sqe(&m_ring->ring);
    if (!sqe) {
        io_uring_submit(&m_ring->ring);
        sqe = io_uring_get_sqe(&m_ring->ring);
    }
    if (!sqe) {
        ::close(fd);
        return;
    }
    io_uring_prep_close(sqe, fd);
    io_uring_sqe_set_data64(sqe, 0);
    if (m_ring->skipCloseAnswers)
        sqe->flags |= IOSQE_CQE_SKIP_SUCCESS;
}

bool BatchReader::await(std::vector<Slot>& files, int count)
{
    int left = count;
    while (left > 0) {
        const int r = io_uring_submit_and_wait(&m_ring->ring, unsigned(left));
        if (r < 0 && r != -EINTR && r != -EAGAIN && r != -EBUSY) {
            m_broken = true;
            return false;
        }
        io_uring_cqe* cqe;
        unsigned head;
        unsigned seen = 0;
        io_uring_for_each_cqe(&m_ring->ring, head, cqe)
        {
            ++seen;
            // The closes' answers say nothing the run needs.
            if (const __u64 slot = io_uring_cqe_get_data64(cqe)) {
                files[slot - 1].answer = cqe->res;
                --left;
            }
        }
        io_uring_cq_advance(&m_ring->ring, seen);
    }
    return true;
}

std::vector<ReadDocument> BatchReader::read(const std::vector<QString>& paths, qint64 sizeLimit, qsizetype headBytes)
{
    std::vector<ReadDocument> documents;
    documents.reserve(paths.size());
    std::vector<Slot> files;
    files.reserve(maxFiles);
    size_t i = 0;
    while (i < paths.size()) {
        QByteArray native = host::fileNameToBytes(paths[i]);
        qsizetype slash = 0;
        const int folder = !m_broken && inFolder(native, slash) ? holdFolder(native.left(slash)) : -1;
        if (folder < 0) {
            // Whatever keeps the folder from being held, the path says why the file cannot be opened.
            documents.push_back(readDocumentHead(paths[i++], sizeLimit, headBytes, m_read));
            continue;
        }
        files.clear();
        for (;;) {
            Slot& slot = files.emplace_back();
            slot.doc.path = paths[i++];
            slot.native = std::move(native);
            slot.name = slash + 1;
            if (i == paths.size() || files.size() == size_t(maxFiles))
                break;
            native = host::fileNameToBytes(paths[i]);
            if (!inFolder(native, slash) || QByteArrayView(native.constData(), slash) != QByteArrayView(m_folder))
                break;
        }
        readInFolder(files, folder, sizeLimit, headBytes);
        for (Slot& slot : files)
            documents.push_back(std::move(slot.doc));
    }
    return documents;
}

io_uring_sqe* BatchReader::request(std::vector<Slot>& files, Slot& slot)
{
    io_uring_sqe* sqe = io_uring_get_sqe(&m_ring->ring);
    if (!sqe) {
        io_uring_submit(&m_ring->ring);
        sqe = io_uring_get_sqe(&m_ring->ring);
    }
    if (!sqe) {
        m_broken = true;
        return nullptr;
    }
    slot.answer = kNoAnswer;
    io_uring_sqe_set_data64(sqe, __u64(&slot - files.data()) + 1);
    return sqe;
}

void BatchReader::readInFolder(std::vector<Slot>& files, int folder, qint64 sizeLimit, qsizetype headBytes)
{
    int count = 0;
    for (Slot& slot : files) {
        io_uring_sqe* sqe = request(files, slot);
        if (!sqe)
            return readOneByOne(files, sizeLimit, headBytes);
        io_uring_prep_openat(sqe, folder, slot.native.constData() + slot.name, kOpenFlags, 0);
        ++count;
    }
    if (!await(files, count))
        return readOneByOne(files, sizeLimit, headBytes);
    for (Slot& slot : files) {
        if (slot.answer < 0) {
            refuseUnopened(slot.doc, -slot.answer);
            slot.done = true;
            continue;
        }
        slot.fd = slot.answer;
    }

    count = 0;
    for (Slot& slot : files) {
        if (slot.done)
            continue;
        // Sized here rather than through the ring: the kernel hands every
        // statx to a worker thread, which costs more than the call it saves.
        struct stat st;
        const int statError = ::fstat(slot.fd, &st) == 0 ? 0 : errno;
        slot.want = startReading(slot.doc, st, statError, sizeLimit, headBytes);
        if (slot.want == 0) {
            finish(slot);
            continue;
        }
        // Through the function given, the reads are made as reading one file does.
        if (m_read)
            continue;
        io_uring_sqe* sqe = request(files, slot);
        if (!sqe)
            return readOneByOne(files, sizeLimit, headBytes);
        // From the file's position: the rest of a head is read on from there.
        io_uring_prep_read(sqe, slot.fd, slot.doc.bytes.data(), unsigned(slot.want), __u64(-1));
        ++count;
    }
    if (!await(files, count))
        return readOneByOne(files, sizeLimit, headBytes);
    for (Slot& slot : files) {
        if (slot.done)
            continue;
        const RingAnswer answer { slot.answer < 0 ? -1 : slot.answer, slot.answer < 0 ? -slot.answer : 0 };
        if (readOpened(slot.doc, slot.fd, slot.want, m_read, m_read ? nullptr : &answer)) {
            // Open for the rest, which the document holds.
            slot.fd = -1;
            slot.done = true;
        } else {
            finish(slot);
        }
    }
}

void BatchReader::finish(Slot& slot)
{
    if (slot.fd >= 0) {
        queueClose(slot.fd);
        slot.fd = -1;
    }
    slot.done = true;
}

void BatchReader::readOneByOne(std::vector<Slot>& files, qint64 sizeLimit, qsizetype headBytes)
{
    // What the ring left unanswered is not known to be done; it is done again, file by file.
    for (Slot& slot : files) {
        if (slot.done)
            continue;
        if (slot.fd >= 0)
            ::close(slot.fd);
        slot.fd = -1;
        slot.doc = readDocumentHead(slot.doc.path, sizeLimit, headBytes, m_read);
        slot.done = true;
    }
}
