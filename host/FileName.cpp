#include "host/FileName.h"

#include "host/TerminalText.h"
#include "host/TextDecoding.h"

#include <cstdint>

namespace host {

namespace {

    constexpr char16_t kEscapeBase = 0xDC00;

    bool isEscape(char16_t c)
    {
        return c >= 0xDC80 && c <= 0xDCFF;
    }

    // Length of the valid UTF-8 sequence at p, 0 when the byte there starts none.
    int sequenceLength(const std::uint8_t* p, const std::uint8_t* end)
    {
        const std::uint8_t c = *p;
        if (c < 0x80)
            return 1;
        int extra;
        std::uint8_t lo = 0x80, hi = 0xBF;
        if (c >= 0xC2 && c <= 0xDF) {
            extra = 1;
        } else if (c >= 0xE0 && c <= 0xEF) {
            extra = 2;
            if (c == 0xE0)
                lo = 0xA0;
            else if (c == 0xED)
                hi = 0x9F;
        } else if (c >= 0xF0 && c <= 0xF4) {
            extra = 3;
            if (c == 0xF0)
                lo = 0x90;
            else if (c == 0xF4)
                hi = 0x8F;
        } else {
            return 0;
        }
        if (end - p <= extra || p[1] < lo || p[1] > hi)
            return 0;
        for (int i = 2; i <= extra; ++i) {
            if ((p[i] & 0xC0) != 0x80)
                return 0;
        }
        return extra + 1;
    }

} // namespace

QString fileNameFromBytes(QByteArrayView bytes)
{
    if (textdecoding::isValidUtf8(bytes))
        return QString::fromUtf8(bytes);
    QString out;
    out.reserve(bytes.size());
    const auto* p = reinterpret_cast<const std::uint8_t*>(bytes.data());
    const auto* end = p + bytes.size();
    while (p < end) {
        const int n = sequenceLength(p, end);
        if (n == 0) {
            out.append(QChar(char16_t(kEscapeBase | *p)));
            ++p;
        } else {
            out.append(QString::fromUtf8(reinterpret_cast<const char*>(p), n));
            p += n;
        }
    }
    return out;
}

QByteArray fileNameToBytes(QStringView name)
{
    qsizetype i = 0;
    while (i < name.size() && !isEscape(name[i].unicode()))
        ++i;
    if (i == name.size())
        return name.toUtf8();
    QByteArray out = name.first(i).toUtf8();
    while (i < name.size()) {
        if (isEscape(name[i].unicode())) {
            out.append(char(name[i].unicode() & 0xFF));
            ++i;
            continue;
        }
        qsizetype j = i;
        while (j < name.size() && !isEscape(name[j].unicode()))
            ++j;
        out.append(name.sliced(i, j - i).toUtf8());
        i = j;
    }
    return out;
}

QString displayFileName(QStringView name)
{
    QString out = name.toString();
    for (QChar& c : out) {
        if (isEscape(c.unicode()))
            c = QChar(QChar::ReplacementCharacter);
    }
    return escapeControls(out, Controls::LineBreaks);
}

} // namespace host
