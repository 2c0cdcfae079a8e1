// Feeds each input to the TI reader from memory, with a sink that records
// what it is told and checks it: one name, told first; the header fields
// trimmed and in order; each text begun and ended once, sections before the
// body; pieces and body lines that hold no line end, none after them when
// lines are stripped, body lines trimmed and no page header, their ASCII bytes
// the same text;
// nothing told after the sink refused. The first byte chooses the options.
#include "host/StringOps.h"
#include "import/DocumentReader.h"
#include "import/TIDocumentSink.h"
#include "import/TIReader.h"
#include "tidoc/TIFormat.h"

#include <cstdint>
#include <cstdlib>

namespace {

void check(bool condition)
{
    if (!condition)
        std::abort();
}

bool trimmedLine(QStringView text)
{
    return host::trimmedView(text) == text && !text.contains(u'\n') && !text.contains(u'\r');
}

class RecordingSink : public TIDocumentSink {
public:
    RecordingSink(bool strip, int refuseAt)
        : m_strip(strip)
        , m_refuseAt(refuseAt)
    {
    }

    bool nameKnown(const QString& name) override
    {
        told();
        check(!m_named && m_fields == 0 && m_texts == 0);
        check(name.startsWith(u"TI") && name.size() > 2 && trimmedLine(name));
        m_named = true;
        return answer();
    }
    void headerField(TIField field, const QString& value) override
    {
        told();
        check(m_named && m_texts == 0);
        check(field == kHeaderOrder[m_fields++]);
        check(trimmedLine(value));
        if (field == TIField::TITitle)
            m_headerDone = true;
    }
    void headerDate(const QDate&) override
    {
        told();
        check(m_named && !m_dated && kHeaderOrder[m_fields] == TIField::TIPages);
        m_dated = true;
    }
    bool textBegins(TIField field) override
    {
        told();
        check(m_headerDone && !m_inText);
        check(field == TIField::TIAudience || field == TIField::TIPreReqs || field == TIField::TIPurpose
            || field == TIField::TIText);
        check(m_texts == 0 || int(field) > int(m_lastText));
        m_lastText = field;
        ++m_texts;
        m_inText = true;
        m_pieces = 0;
        return answer();
    }
    bool text(QStringView piece, QLatin1StringView ascii, bool lineEnd) override
    {
        told();
        check(m_inText);
        check(ascii.isEmpty() || ascii == piece);
        check(!piece.contains(u'\n') && !piece.contains(u'\r') && !piece.contains(QChar(0x1A)));
        check(!(m_strip && lineEnd));
        check(m_lastText != TIField::TIText);
        check(!host::isBlank(piece) || piece == u" ");
        ++m_pieces;
        return answer();
    }
    bool bodyLine(QStringView trimmed, QLatin1StringView ascii, bool lineEnd) override
    {
        told();
        check(m_inText && m_lastText == TIField::TIText);
        check(!trimmed.isEmpty() && trimmedLine(trimmed) && !tidoc::isPageHeader(trimmed)
            && !trimmed.contains(QChar(0x1A)));
        check(lineEnd == !m_strip);
        if (!ascii.isEmpty()) {
            check(ascii == trimmed);
            for (const char c : ascii)
                check(c > 0 && static_cast<unsigned char>(c) < 0x80);
        }
        ++m_pieces;
        return answer();
    }
    bool textEnds() override
    {
        told();
        check(m_inText);
        check(m_lastText == TIField::TIText || m_pieces > 0);
        m_inText = false;
        return answer();
    }
    void status(const QString&) override { told(); }

    bool refused() const { return m_refused; }
    bool headerDone() const { return m_headerDone; }
    bool bodyEnded() const { return m_texts > 0 && m_lastText == TIField::TIText && !m_inText; }

private:
    static constexpr TIField kHeaderOrder[] = { TIField::TIProduct, TIField::TIVersion, TIField::TIOS, TIField::TIPages,
        TIField::TITitle, TIField::TIName };

    void told() { check(!m_refused); }
    bool answer()
    {
        if (++m_answers == m_refuseAt)
            m_refused = true;
        return !m_refused;
    }

    bool m_strip;
    int m_refuseAt;
    int m_answers = 0;
    bool m_refused = false;
    bool m_named = false;
    bool m_dated = false;
    bool m_headerDone = false;
    bool m_inText = false;
    int m_fields = 0;
    int m_texts = 0;
    int m_pieces = 0;
    TIField m_lastText = TIField::TIText;
};

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size == 0)
        return 0;
    // Bit 0: lines stripped; the rest, when not 0: which answer of the sink is a refusal.
    const bool strip = data[0] & 1;
    const int refuseAt = data[0] >> 1;
    DocumentReader textFile;
    check(textFile.open(documentFromBytes(QByteArray(reinterpret_cast<const char*>(data + 1), qsizetype(size - 1)))));
    QString inText;
    RecordingSink sink(strip, refuseAt);
    TIReader reader(textFile, inText, sink, strip);

    const bool header = reader.getHeader();
    check(header == sink.headerDone());
    // A header that is no header says why; one the sink stopped is the sink's to tell.
    check(header || sink.refused() || !reader.failureReason().isEmpty());
    if (!header)
        return 0;
    const bool options = reader.getOptions();
    check(options || sink.refused());
    if (!options)
        return 0;
    const bool body = reader.getBody();
    check(body == !sink.refused());
    check(!body || sink.bodyEnded());
    // Nothing is read in memory that could fail like a disk.
    check(textFile.readError().isEmpty());
    return 0;
}
