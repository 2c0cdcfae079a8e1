#pragma once

#include "host/Result.h"
#include "table/TIRecord.h"

#include <QList>
#include <QString>
#include <QStringList>
#include <QStringView>

#include <functional>
#include <optional>
#include <vector>

namespace search {

// A stretch of a text, in UTF-16 units of the QString it was found in.
struct TextSpan {
    qsizetype start = 0;
    qsizetype length = 0;
    bool operator==(const TextSpan&) const = default;
};

// What the user typed, parsed. The language:
//   words          all must match (in any field)
//   "a phrase"     the words in this order
//   a OR b         either; OR binds closer than the implicit AND
//   -word          must not match (also -"phrase", -title:word)
//   word*          a word starting so
//   title:word     in that field only: title:, product:, os:, version:, name:
// Case and accents never matter; words are whole words.
class Query {
public:
    // Fails, with a message meant for the user, when nothing in text can be
    // searched for or when its terms hold more than maxWords words together
    // (a phrase counts each of its words).
    [[nodiscard]] static Result<Query> parse(const QString& text);

    static constexpr int maxWords = 64;

    const QString& text() const { return m_text; }
    // The FTS5 MATCH expression: every word of the user's is inside a quoted
    // string, so nothing typed can be read as FTS5 syntax.
    QString matchExpression() const;

    // The MATCH expression with prefix terms written out as the whole words
    // they stand for: FTS5 merges every word's places into one list for a
    // prefix, which costs more than the words apart. completions(term) gives
    // the phrases a prefix term stands for (its words, the last completed),
    // or nullopt to leave it a prefix.
    struct Expanded {
        QString expression; // empty: nothing can match
        // For each phrase of expression in order: the term of positiveTerms()
        // it stands for, -1 for an excluded one.
        std::vector<int> scoredAs;
        // For each term of positiveTerms(): its own expression, empty when
        // it stands for no word.
        QStringList terms;
        QList<QStringList> phrases; // of each of them
    };
    struct Term;
    using Completions = std::function<std::optional<QStringList>(const Term&)>;
    Expanded expandedExpression(const Completions& completions) const;
    bool hasPrefix() const;
    // Some term is one of several joined by OR.
    bool hasAlternatives() const;

    // Where this query's words are in the text of a field, for marking them:
    // in order, not overlapping. Excluded words are not marked.
    QList<TextSpan> matches(TIField field, QStringView text) const;

    // A query of one word, which may be a document's name ("TI2683") or its
    // number ("2683"): that word.
    std::optional<QString> nameCandidate() const;
    // A query of plain words only (no operators), which may be a title: its
    // words folded as the index compares them; empty otherwise.
    QStringList titleWords() const;
    // The MATCH expression for records whose title starts with titleWords().
    QString titleExpression() const;
    // The MATCH expression for records named like nameCandidate().
    QString nameExpression() const;

    // --- for snippets: the wanted terms and where each one matched ---
    struct Term {
        QString text; // as typed, without -, field: and *
        QStringList words; // folded
        bool prefix = false;
        std::optional<TIField> field; // a field: restriction
    };
    // For marking: a found span and the index of the term (in positiveTerms()).
    struct Match {
        TextSpan span;
        int term = 0;
    };
    std::vector<Match> matchesByTerm(TIField field, QStringView text) const;
    std::vector<const Term*> positiveTerms() const;
    const std::vector<Term>& excludedTerms() const { return m_excluded; }

private:
    QString m_text;
    // An AND of OR groups of wanted terms, and the excluded terms.
    std::vector<std::vector<Term>> m_groups;
    std::vector<Term> m_excluded;
};

} // namespace search
