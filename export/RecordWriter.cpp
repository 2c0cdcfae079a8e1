#include "export/RecordWriter.h"

namespace {

constexpr qsizetype kFlushAt = 64 * 1024;

} // namespace

RecordWriter::RecordWriter(QIODevice& device)
    : m_device(device)
{
    m_out.reserve(kFlushAt * 2);
}

RecordWriter::~RecordWriter() = default;

void RecordWriter::put(QStringView text)
{
    const qsizetype at = m_out.size();
    // UTF-8 takes at most three bytes for each UTF-16 unit.
    m_out.resize(at + text.size() * 3);
    char* end = m_encoder.appendToBuffer(m_out.data() + at, text);
    m_out.resize(end - m_out.constData());
}

void RecordWriter::recordDone()
{
    if (m_out.size() >= kFlushAt)
        (void)flush();
}

bool RecordWriter::flush()
{
    if (m_failed) {
        m_out.resize(0);
        return false;
    }
    const char* data = m_out.constData();
    qint64 left = m_out.size();
    while (left > 0) {
        const qint64 n = m_device.write(data, left);
        if (n <= 0) {
            m_failed = true;
            m_error = m_device.errorString();
            break;
        }
        data += n;
        left -= n;
    }
    // Emptied, not freed: the buffer serves the next records.
    m_out.resize(0);
    return !m_failed;
}
