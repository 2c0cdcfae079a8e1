#include "search/internal/TextFold.h"

#include <algorithm>

namespace search {

namespace {

    bool isAsciiWordChar(char16_t c)
    {
        return (c >= u'a' && c <= u'z') || (c >= u'A' && c <= u'Z') || (c >= u'0' && c <= u'9');
    }

    bool isWordChar(char32_t c)
    {
        if (c < 0x80)
            return isAsciiWordChar(char16_t(c));
        switch (QChar::category(c)) {
        case QChar::Letter_Uppercase:
        case QChar::Letter_Lowercase:
        case QChar::Letter_Titlecase:
        case QChar::Letter_Modifier:
        case QChar::Letter_Other:
        case QChar::Number_DecimalDigit:
        case QChar::Number_Letter:
        case QChar::Number_Other:
        case QChar::Other_PrivateUse:
            return true;
        default:
            return false;
        }
    }

    // The code point at i and how many UTF-16 units it takes.
    char32_t codePointAt(QStringView text, qsizetype i, int& units)
    {
        const QChar c = text[i];
        if (c.isHighSurrogate() && i + 1 < text.size() && text[i + 1].isLowSurrogate()) {
            units = 2;
            return QChar::surrogateToUcs4(c, text[i + 1]);
        }
        units = 1;
        return c.unicode();
    }

    bool wordCharAt(QStringView text, qsizetype i, int& units)
    {
        const char16_t c = text[i].unicode();
        if (c < 0x80) {
            units = 1;
            return isAsciiWordChar(c);
        }
        return isWordChar(codePointAt(text, i, units));
    }

} // namespace

QString foldWord(QStringView word)
{
    bool ascii = true;
    for (QChar c : word)
        ascii = ascii && c.unicode() < 0x80;
    if (ascii) {
        QString out(word.size(), Qt::Uninitialized);
        QChar* o = out.data();
        for (QChar c : word) {
            const char16_t u = c.unicode();
            *o++ = QChar(u >= u'A' && u <= u'Z' ? char16_t(u + 32) : u);
        }
        return out;
    }
    // Decomposed, the accents are marks of their own and can be dropped.
    const QString decomposed = word.toString().normalized(QString::NormalizationForm_D);
    QString out;
    out.reserve(decomposed.size());
    for (QChar c : decomposed) {
        if (c.category() != QChar::Mark_NonSpacing)
            out += c;
    }
    return out.toLower();
}

Words::Words(QStringView text)
{
    const qsizetype n = text.size();
    const char16_t* data = text.utf16();
    m_folded.resize(n);
    char16_t* folded = reinterpret_cast<char16_t*>(m_folded.data());
    qsizetype used = 0;
    qsizetype i = 0;
    int units = 1;
    while (i < n) {
        if (data[i] < 0x80 ? !isAsciiWordChar(data[i]) : !isWordChar(codePointAt(text, i, units))) {
            i += data[i] < 0x80 ? 1 : units;
            continue;
        }
        const qsizetype start = i;
        bool ascii = true;
        while (i < n) {
            const char16_t c = data[i];
            if (c < 0x80) {
                if (!isAsciiWordChar(c))
                    break;
                ++i;
            } else {
                if (!isWordChar(codePointAt(text, i, units)))
                    break;
                ascii = false;
                i += units;
            }
        }
        const qsizetype at = used;
        if (ascii) {
            for (qsizetype k = start; k < i; ++k) {
                const char16_t u = data[k];
                folded[used++] = u >= u'A' && u <= u'Z' ? char16_t(u + 32) : u;
            }
        } else {
            // Folding may change the length: the buffer grows when it must.
            const QString word = foldWord(text.sliced(start, i - start));
            if (used + word.size() > m_folded.size()) {
                m_folded.resize(used + word.size() + (n - i));
                folded = reinterpret_cast<char16_t*>(m_folded.data());
            }
            std::copy(word.utf16(), word.utf16() + word.size(), folded + used);
            used += word.size();
        }
        m_words.push_back(Span { start, i - start, at, used - at });
    }
    m_folded.truncate(used);
}

QStringList Words::foldedList() const
{
    QStringList list;
    for (qsizetype i = 0; i < size(); ++i)
        list << folded(i).toString();
    return list;
}

bool hasWord(QStringView text)
{
    for (qsizetype i = 0; i < text.size();) {
        int units = 1;
        if (wordCharAt(text, i, units))
            return true;
        i += units;
    }
    return false;
}

} // namespace search
