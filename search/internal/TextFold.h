#pragma once

#include <QString>
#include <QStringList>
#include <QStringView>

#include <vector>

namespace search {

// The words of a text as the index's tokenizer (unicode61, remove_diacritics 2)
// cuts them: runs of letters, digits and private-use characters, compared
// lower-cased and without accents. The folded words share one buffer, so a
// long memo costs no allocation per word.
class Words {
public:
    explicit Words(QStringView text);

    qsizetype size() const { return qsizetype(m_words.size()); }
    // Where word i is in the text.
    qsizetype start(qsizetype i) const { return m_words[size_t(i)].start; }
    qsizetype end(qsizetype i) const { return m_words[size_t(i)].start + m_words[size_t(i)].length; }
    QStringView folded(qsizetype i) const
    {
        const Span& w = m_words[size_t(i)];
        return QStringView(m_folded).sliced(w.folded, w.foldedLength);
    }
    QStringList foldedList() const;

private:
    struct Span {
        qsizetype start;
        qsizetype length;
        qsizetype folded;
        qsizetype foldedLength;
    };
    QString m_folded;
    std::vector<Span> m_words;
};

// One word lower-cased and without accents, as the tokenizer compares it.
QString foldWord(QStringView word);
// Whether text holds anything the tokenizer would index.
bool hasWord(QStringView text);

} // namespace search
