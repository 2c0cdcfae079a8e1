#include "search/Query.h"

#include "search/internal/TextFold.h"

#include <QLocale>

#include <algorithm>

namespace search {

namespace {

    struct FieldName {
        const char16_t* name; // as typed before the colon, and the index's column
        TIField field;
    };
    constexpr FieldName kFieldNames[] = {
        { u"name", TIField::TIName },
        { u"title", TIField::TITitle },
        { u"product", TIField::TIProduct },
        { u"version", TIField::TIVersion },
        { u"os", TIField::TIOS },
    };

    std::optional<TIField> fieldNamed(QStringView name)
    {
        for (const FieldName& f : kFieldNames) {
            if (name.compare(QStringView(f.name), Qt::CaseInsensitive) == 0)
                return f.field;
        }
        return std::nullopt;
    }

    QString columnOf(TIField field)
    {
        for (const FieldName& f : kFieldNames) {
            if (f.field == field)
                return QString::fromUtf16(f.name);
        }
        return {};
    }

    // Control characters separate words, as white space does; they never reach FTS5.
    bool isSeparator(QChar c)
    {
        return c.isSpace() || c.category() == QChar::Other_Control || c.category() == QChar::Other_Format;
    }

    QString withoutControls(QString s)
    {
        for (QChar& c : s) {
            if (isSeparator(c))
                c = u' ';
        }
        return s;
    }

    // A string FTS5 reads as one phrase whatever it holds.
    QString quoted(const QString& text)
    {
        QString s = text;
        s.replace(u'"', QStringLiteral("\"\""));
        return u'"' + s + u'"';
    }

    QString termExpression(const Query::Term& t)
    {
        QString e;
        if (t.field)
            e = u'{' + columnOf(*t.field) + QStringLiteral("} : ");
        e += quoted(t.text);
        if (t.prefix)
            e += QStringLiteral(" *");
        return e;
    }

    struct Item {
        bool isOr = false;
        bool excluded = false;
        Query::Term term;
    };

    // Cuts the text into terms and ORs. A term no word could be indexed from is dropped.
    std::vector<Item> lex(const QString& s)
    {
        std::vector<Item> items;
        const qsizetype n = s.size();
        qsizetype i = 0;
        while (i < n) {
            if (isSeparator(s[i])) {
                ++i;
                continue;
            }
            Item item;
            if (s[i] == u'-' && i + 1 < n && !isSeparator(s[i + 1])) {
                item.excluded = true;
                ++i;
            }
            qsizetype j = i;
            while (j < n && s[j].isLetter())
                ++j;
            if (j > i && j < n && s[j] == u':') {
                if (const auto field = fieldNamed(QStringView(s).sliced(i, j - i))) {
                    item.term.field = field;
                    i = j + 1;
                }
            }
            QString text;
            if (i < n && s[i] == u'"') {
                // An unbalanced quote runs to the end.
                qsizetype close = s.indexOf(u'"', i + 1);
                if (close < 0)
                    close = n;
                text = s.mid(i + 1, close - i - 1);
                i = std::min(n, close + 1);
                if (i < n && s[i] == u'*') {
                    item.term.prefix = true;
                    while (i < n && s[i] == u'*')
                        ++i;
                }
            } else {
                j = i;
                while (j < n && !isSeparator(s[j]) && s[j] != u'"')
                    ++j;
                text = s.mid(i, j - i);
                i = j;
                if (!item.excluded && !item.term.field && text == u"OR") {
                    items.push_back(Item { true, false, {} });
                    continue;
                }
                while (text.endsWith(u'*')) {
                    text.chop(1);
                    item.term.prefix = true;
                }
            }
            if (!hasWord(text))
                continue;
            item.term.text = withoutControls(text);
            item.term.words = Words(text).foldedList();
            items.push_back(std::move(item));
        }
        return items;
    }

} // namespace

Result<Query> Query::parse(const QString& text)
{
    Query q;
    q.m_text = text;
    const std::vector<Item> items = lex(text);
    bool orPending = false;
    bool lastWanted = false;
    for (const Item& item : items) {
        if (item.isOr) {
            // An OR with no wanted term before it is a lone operator: left out.
            orPending = lastWanted;
            continue;
        }
        if (item.excluded) {
            q.m_excluded.push_back(item.term);
            orPending = lastWanted = false;
            continue;
        }
        if (orPending && !q.m_groups.empty())
            q.m_groups.back().push_back(item.term);
        else
            q.m_groups.push_back({ item.term });
        orPending = false;
        lastWanted = true;
    }
    // Words, not terms: a phrase costs the index as much as its words apart.
    size_t words = 0;
    for (const Term& t : q.m_excluded)
        words += size_t(t.words.size());
    for (const auto& g : q.m_groups) {
        for (const Term& t : g)
            words += size_t(t.words.size());
    }
    if (q.m_groups.empty()) {
        if (!q.m_excluded.empty())
            return fail(QStringLiteral("Nothing to look for: words with a minus only leave documents out."));
        return fail(QStringLiteral("Nothing to look for: the query has no word or number in it."));
    }
    if (words > size_t(maxWords))
        return fail(QStringLiteral("The query has %1 words; at most %2 can be searched for at once.")
                        .arg(QLocale(QLocale::English).toString(qulonglong(words)))
                        .arg(maxWords));
    return q;
}

QString Query::matchExpression() const
{
    QStringList parts;
    for (const auto& group : m_groups) {
        QStringList alternatives;
        for (const Term& t : group)
            alternatives << termExpression(t);
        parts << (alternatives.size() == 1 ? alternatives.first()
                                           : u'(' + alternatives.join(QStringLiteral(" OR ")) + u')');
    }
    QString e = parts.join(QStringLiteral(" AND "));
    if (!m_excluded.empty()) {
        e = u'(' + e + u')';
        for (const Term& t : m_excluded)
            e += QStringLiteral(" NOT ") + termExpression(t);
    }
    return e;
}

bool Query::hasPrefix() const
{
    auto prefix = [](const Term& t) { return t.prefix; };
    return std::any_of(m_excluded.begin(), m_excluded.end(), prefix)
        || std::any_of(m_groups.begin(), m_groups.end(),
            [&](const std::vector<Term>& g) { return std::any_of(g.begin(), g.end(), prefix); });
}

bool Query::hasAlternatives() const
{
    return std::any_of(m_groups.begin(), m_groups.end(), [](const std::vector<Term>& g) { return g.size() > 1; });
}

Query::Expanded Query::expandedExpression(const Completions& completions) const
{
    // A term's phrases, each in the term's field; one for a term kept as it is.
    auto phrasesOf = [&](const Term& t) -> QStringList {
        const std::optional<QStringList> words = t.prefix ? completions(t) : std::nullopt;
        if (!words)
            return { termExpression(t) };
        QStringList out;
        for (const QString& w : *words)
            out << (t.field ? u'{' + columnOf(*t.field) + QStringLiteral("} : ") : QString()) + quoted(w);
        return out;
    };
    auto anyOf = [](const QStringList& phrases) {
        return phrases.size() <= 1 ? phrases.join(QString()) : u'(' + phrases.join(QStringLiteral(" OR ")) + u')';
    };
    Expanded e;
    QStringList parts;
    int term = 0;
    for (const auto& group : m_groups) {
        QStringList alternatives;
        for (const Term& t : group) {
            const QStringList phrases = phrasesOf(t);
            e.terms << anyOf(phrases);
            e.phrases << phrases;
            alternatives += phrases;
            e.scoredAs.insert(e.scoredAs.end(), size_t(phrases.size()), term++);
        }
        // No word stands for any term of an AND: nothing matches.
        if (alternatives.isEmpty()) {
            e.scoredAs.clear();
            return e;
        }
        parts << anyOf(alternatives);
    }
    e.expression = parts.join(QStringLiteral(" AND "));
    if (!m_excluded.empty()) {
        e.expression = u'(' + e.expression + u')';
        for (const Term& t : m_excluded) {
            const QStringList phrases = phrasesOf(t);
            if (!phrases.isEmpty())
                e.expression += QStringLiteral(" NOT ") + anyOf(phrases);
            e.scoredAs.insert(e.scoredAs.end(), size_t(phrases.size()), -1);
        }
    }
    return e;
}

std::optional<QString> Query::nameCandidate() const
{
    if (m_groups.size() != 1 || m_groups[0].size() != 1 || !m_excluded.empty())
        return std::nullopt;
    const Term& t = m_groups[0][0];
    if (t.prefix || (t.field && *t.field != TIField::TIName))
        return std::nullopt;
    const QString name = t.text.trimmed();
    // TIName is an alpha field of 8.
    if (name.isEmpty() || name.size() > tiFields()[size_t(TIField::TIName)].size || name.contains(u' '))
        return std::nullopt;
    return name;
}

QString Query::nameExpression() const
{
    const auto name = nameCandidate();
    return name ? QStringLiteral("{name} : ") + quoted(*name) : QString();
}

QStringList Query::titleWords() const
{
    QStringList words;
    if (!m_excluded.empty())
        return {};
    for (const auto& group : m_groups) {
        if (group.size() != 1 || group[0].prefix || group[0].field)
            return {};
        words += group[0].words;
    }
    return words;
}

QString Query::titleExpression() const
{
    const QStringList words = titleWords();
    return words.isEmpty() ? QString() : QStringLiteral("{title} : ^ ") + quoted(words.join(u' '));
}

std::vector<const Query::Term*> Query::positiveTerms() const
{
    std::vector<const Term*> terms;
    for (const auto& group : m_groups) {
        for (const Term& t : group)
            terms.push_back(&t);
    }
    return terms;
}

std::vector<Query::Match> Query::matchesByTerm(TIField field, QStringView text) const
{
    std::vector<const Term*> terms = positiveTerms();
    std::vector<int> wanted;
    for (int k = 0; k < int(terms.size()); ++k) {
        if (!terms[size_t(k)]->field || *terms[size_t(k)]->field == field)
            wanted.push_back(k);
    }
    std::vector<Match> found;
    if (wanted.empty() || text.isEmpty())
        return found;
    const Words words(text);
    const qsizetype n = words.size();
    for (qsizetype i = 0; i < n; ++i) {
        for (int k : wanted) {
            const Term& t = *terms[size_t(k)];
            const qsizetype len = t.words.size();
            if (len == 0 || i + len > n)
                continue;
            bool same = true;
            for (qsizetype w = 0; w < len && same; ++w) {
                const QStringView have = words.folded(i + w);
                const QString& want = t.words[w];
                same = (t.prefix && w == len - 1) ? have.startsWith(want) : have == want;
            }
            if (same)
                found.push_back(Match { TextSpan { words.start(i), words.end(i + len - 1) - words.start(i) }, k });
        }
    }
    // Earliest first, the longer of two that start together; then no overlaps.
    std::sort(found.begin(), found.end(), [](const Match& a, const Match& b) {
        return a.span.start != b.span.start ? a.span.start < b.span.start : a.span.length > b.span.length;
    });
    std::vector<Match> out;
    qsizetype end = -1;
    for (const Match& m : found) {
        if (m.span.start < end)
            continue;
        out.push_back(m);
        end = m.span.start + m.span.length;
    }
    return out;
}

QList<TextSpan> Query::matches(TIField field, QStringView text) const
{
    QList<TextSpan> spans;
    for (const Match& m : matchesByTerm(field, text))
        spans.append(m.span);
    return spans;
}

} // namespace search
