#pragma once

#include <QList>
#include <QString>
#include <QStringView>

namespace search {

// A word as the index's tokenizer (unicode61, remove_diacritics 2) cuts it:
// a run of letters, digits and private-use characters.
struct Word {
    qsizetype start = 0;
    qsizetype length = 0;
    QString folded; // lower case, accents removed
};

QList<Word> splitWords(QStringView text);
// One word lower-cased and without accents, as the tokenizer compares it.
QString foldWord(QStringView word);
// Whether text holds anything the tokenizer would index.
bool hasWord(QStringView text);

} // namespace search
