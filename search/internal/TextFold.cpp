#include "search/internal/TextFold.h"

namespace search {

namespace {

    bool isWordChar(char32_t c)
    {
        if (c < 0x80)
            return (c >= u'a' && c <= u'z') || (c >= u'A' && c <= u'Z') || (c >= u'0' && c <= u'9');
        const QChar::Category cat = QChar::category(c);
        switch (cat) {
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

} // namespace

QString foldWord(QStringView word)
{
    bool ascii = true;
    for (QChar c : word) {
        if (c.unicode() >= 0x80) {
            ascii = false;
            break;
        }
    }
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

QList<Word> splitWords(QStringView text)
{
    QList<Word> words;
    qsizetype i = 0;
    const qsizetype n = text.size();
    while (i < n) {
        int units = 1;
        if (!isWordChar(codePointAt(text, i, units))) {
            i += units;
            continue;
        }
        const qsizetype start = i;
        while (i < n && isWordChar(codePointAt(text, i, units)))
            i += units;
        words.append(Word { start, i - start, foldWord(text.sliced(start, i - start)) });
    }
    return words;
}

bool hasWord(QStringView text)
{
    for (qsizetype i = 0; i < text.size();) {
        int units = 1;
        if (isWordChar(codePointAt(text, i, units)))
            return true;
        i += units;
    }
    return false;
}

} // namespace search
