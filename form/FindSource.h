#pragma once

#include "host/Result.h"

#include <QList>
#include <QString>
#include <QStringList>

#include <cstdint>
#include <functional>
#include <utility>
#include <vector>

// One document that a find matched, as the documents panel lists it.
struct FindHit {
    int64_t position = 0; // 1-based, in table order, as moveToRecord counts
    QString name; // TIName
    QString title; // TITitle
    QString snippet; // the matched words with some text around them
    QList<std::pair<qsizetype, qsizetype>> marks; // start and length of each matched word in snippet
};

// The hits of one query, best first, and the words to highlight in the memo
// fields of a hit when it is shown.
struct FindAnswer {
    std::vector<FindHit> hits;
    int64_t total = 0; // documents that match, hits or not
    QStringList terms;
};

// How much of the table the index holds yet.
struct FindProgress {
    int64_t indexed = 0;
    int64_t total = 0;
    bool complete() const { return indexed >= total; }
};

// What the documents panel asks for hits. The search library implements it; the
// panel answers from what is indexed so far and never waits for the rest.
class FindSource {
public:
    virtual ~FindSource() = default;

    // Whether a record (1-based position) may be a hit; none: every record may.
    using Within = std::function<bool(int64_t position)>;

    // At most limit hits for the user's text among the records within, best
    // first; total counts those within only. A text that cannot be searched
    // fails with a message for the user, never a crash.
    [[nodiscard]] virtual Result<FindAnswer> query(const QString& text, int limit, const Within& within = {}) = 0;
    virtual FindProgress progress() const = 0;
    // Called on the form's thread whenever progress() or the index changed.
    virtual void setChanged(std::function<void()> changed) = 0;
};
