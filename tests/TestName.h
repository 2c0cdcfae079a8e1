#pragma once

#include <QString>

#include <string>
#include <string_view>

namespace testname {

// A phrase as the last part of a GoogleTest name, which only letters, digits
// and '_' may make up: "a blank date, and empty pages" is
// a_blank_date_and_empty_pages. Accents go, so that "café" is cafe.
inline std::string fromPhrase(std::string_view phrase)
{
    const QString folded
        = QString::fromUtf8(phrase.data(), qsizetype(phrase.size())).normalized(QString::NormalizationForm_KD);
    std::string name;
    bool gap = false;
    for (const QChar c : folded) {
        if (c.unicode() < 0x80 && c.isLetterOrNumber()) {
            if (gap && !name.empty())
                name += '_';
            name += char(c.unicode());
            gap = false;
        } else if (!c.isMark()) {
            gap = true;
        }
    }
    return name;
}

} // namespace testname
