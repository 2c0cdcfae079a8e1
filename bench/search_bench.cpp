// Search speed and index cost on documents whose words follow a Zipf law.
//   search_bench [DOCUMENTS]   (default 100000)
//   search_bench --table DIR [DOCUMENTS]   only imports the documents into
//   DIR/TILIST.DB, to profile `tilist search` on them
#include "host/HostUi.h"
#include "host/MemoryTuning.h"
#include "import/ImportCommand.h"
#include "paradox/Table.h"
#include "search/SearchIndex.h"
#include "table/TIList.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QTemporaryDir>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <random>
#include <set>
#include <vector>

namespace {

// A vocabulary of made-up but pronounceable words drawn under a Zipf law
// (exponent 1). Word lengths grow with the rank as in English: three letters
// for the most frequent, four around rank 10, six around rank 1000, and close
// to English's 4.7 letters a word in running text.
class ZipfWords {
public:
    ZipfWords(int size, std::uint32_t seed)
    {
        static const char* onsets[] = { "b", "c", "d", "f", "g", "h", "j", "k", "l", "m", "n", "p", "r", "s", "t", "v",
            "w", "z", "br", "cl", "dr", "fl", "gr", "pl", "pr", "sh", "st", "th", "tr", "ch", "sp", "qu" };
        static const char* vowels[] = { "a", "e", "i", "o", "u", "ai", "ea", "ou", "io", "ee", "y" };
        static const char* codas[] = { "", "", "", "n", "r", "s", "t", "l", "m", "nd", "st", "ck", "ng", "x" };
        std::mt19937 random(seed);
        auto pick = [&](auto& list) { return list[random() % (sizeof list / sizeof list[0])]; };
        // Words of each length, more than the vocabulary needs.
        std::vector<std::vector<QByteArray>> byLength(16);
        std::set<QByteArray> seen;
        for (int made = 0; made < 30 * size;) {
            QByteArray w = (random() % 3 == 0) ? QByteArray(pick(vowels)) : QByteArray();
            for (int s = 0, n = 1 + int(random() % 4); s < n; ++s)
                w += QByteArray(pick(onsets)) + pick(vowels) + pick(codas);
            if (w.size() < 16 && seen.insert(w).second) {
                byLength[size_t(w.size())].push_back(w);
                ++made;
            }
        }
        std::normal_distribution<double> spread(0, 0.8);
        for (int r = 1; r <= size; ++r) {
            const int wanted = std::clamp(int(std::lround(2.8 + 0.52 * std::log(r) + spread(random))), 1, 15);
            // The nearest length that has a word left.
            for (int d = 0;; ++d) {
                auto take = [&](int len) {
                    if (len < 1 || len > 15 || byLength[size_t(len)].empty())
                        return false;
                    m_words.push_back(byLength[size_t(len)].back());
                    byLength[size_t(len)].pop_back();
                    return true;
                };
                if (take(wanted - d) || take(wanted + d))
                    break;
            }
        }
        double sum = 0;
        for (int r = 1; r <= size; ++r) {
            sum += 1.0 / r;
            m_cumulative.push_back(sum);
        }
        for (double& c : m_cumulative)
            c /= sum;
    }

    const QByteArray& word(std::mt19937& random) const
    {
        const double u = std::uniform_real_distribution<double>(0, 1)(random);
        const auto at = std::lower_bound(m_cumulative.begin(), m_cumulative.end(), u);
        return m_words[size_t(std::min<std::ptrdiff_t>(at - m_cumulative.begin(), std::ptrdiff_t(m_words.size()) - 1))];
    }
    const QByteArray& byRank(int rank) const { return m_words[size_t(rank - 1)]; }
    // Letters a word in running text, on average.
    double meanLength() const
    {
        double mean = 0;
        for (int r = 1; r <= int(m_words.size()); ++r)
            mean += chance(r) * double(m_words[size_t(r - 1)].size());
        return mean;
    }
    // The chance that one word drawn is the word of that rank.
    double chance(int rank) const
    {
        return m_cumulative[size_t(rank - 1)] - (rank > 1 ? m_cumulative[size_t(rank - 2)] : 0.0);
    }

private:
    std::vector<QByteArray> m_words;
    std::vector<double> m_cumulative;
};

struct Document {
    QByteArray number, title, product, version, os, date;
    int pages = 1;
    QByteArray audience, prereqs, purpose, body;
};

// TI documents with header fields as real ones have them and bodies of 2-14 KB.
class Corpus {
public:
    Corpus(const ZipfWords& words, std::uint32_t seed)
        : m_words(words)
        , m_random(seed)
    {
    }

    Document next(int number)
    {
        static const char* products[] = { "Widget Studio", "LedgerPro", "QuickForms", "DataDesk", "ReportWriter",
            "NetMail Server", "Paintbox", "FileKeeper", "Spreadsheet Plus", "TermLink", "CodeBench", "PhotoDesk" };
        static const char* systems[] = { "DOS 5.0", "DOS 6.0", "Win 3.1", "Win 3.11", "OS/2 2.1", "All" };
        static const char* months[] = { "January", "March", "May", "July", "September", "November" };
        Document d;
        d.number = QByteArray::number(number);
        d.product = products[pick(12)];
        d.version = QByteArray::number(1 + pick(6)) + '.' + QByteArray::number(pick(10));
        d.os = systems[pick(6)];
        d.date = QByteArray(months[pick(6)]) + ' ' + QByteArray::number(1 + pick(28)) + ", "
            + QByteArray::number(1990 + pick(8));
        for (int i = 0, n = 3 + int(pick(7)); i < n; ++i)
            d.title += (i ? " " : "") + capital(m_words.word(m_random));
        d.title.truncate(80);
        if (pick(3) == 0) {
            d.audience = paragraph(2);
            if (pick(2) == 0)
                d.prereqs = paragraph(2);
            if (pick(2) == 0)
                d.purpose = paragraph(3);
        }
        const int bodyBytes = 2048 + int(pick(12 * 1024));
        d.pages = 1 + bodyBytes / 3000;
        while (d.body.size() < bodyBytes)
            d.body += paragraph(2 + int(pick(6))) + "\r\n";
        return d;
    }

    // As a TI document file: header, sections, body with the header again on every page.
    static QByteArray file(const Document& d)
    {
        QByteArray out;
        auto header = [&](int page) {
            out += (page > 1 ? "\f" : "") + QByteArray("PRODUCT : ") + d.product.leftJustified(32, ' ')
                + "NUMBER : " + d.number + "\r\n";
            out += "VERSION : " + d.version + "\r\nOS : " + d.os + "\r\n";
            out += "DATE : " + d.date.leftJustified(32, ' ') + "PAGE : " + QByteArray::number(page) + '/'
                + QByteArray::number(d.pages) + "\r\n";
            out += "TITLE : " + d.title + "\r\n\r\n";
        };
        header(1);
        if (!d.audience.isEmpty())
            out += "Intended Audience:\r\n\r\n" + d.audience + "\r\n";
        if (!d.prereqs.isEmpty())
            out += "Prerequisites:\r\n\r\n" + d.prereqs + "\r\n";
        if (!d.purpose.isEmpty())
            out += "Purpose:\r\n\r\n" + d.purpose + "\r\n";
        const qsizetype perPage = d.body.size() / d.pages + 1;
        for (int page = 1; page <= d.pages; ++page) {
            if (page > 1)
                header(page);
            out += d.body.mid((page - 1) * perPage, perPage);
        }
        return out;
    }

private:
    std::uint32_t pick(std::uint32_t n) { return m_random() % n; }
    static QByteArray capital(QByteArray w)
    {
        w[0] = char(w[0] - 'a' + 'A');
        return w;
    }
    // Lines of 40-78 characters.
    QByteArray paragraph(int lines)
    {
        QByteArray out;
        for (int i = 0; i < lines; ++i) {
            QByteArray line = capital(m_words.word(m_random));
            const int width = 40 + int(pick(39));
            while (line.size() < width)
                line += ' ' + m_words.word(m_random);
            out += line + (pick(3) == 0 ? "." : "") + "\r\n";
        }
        return out;
    }

    const ZipfWords& m_words;
    std::mt19937 m_random;
};

class NullUi : public HostUi {
public:
    void message(const QString& text) override { keepText(m_last, text); }
    using HostUi::message;
    QString msgQuestion(const QString&, const QString&) override { return QStringLiteral("No"); }
    QString msgYesNoCancel(const QString&, const QString&) override { return QStringLiteral("Yes"); }
    void msgStop(const QString&, const QString& text) override { std::fprintf(stderr, "%s\n", qPrintable(text)); }
    void view(QString&, const QString&) override { }
    void view(const QStringList&, const QString& title) override { m_totals = title; }
    QString m_last;
    QString m_totals;
};

double seconds(const QElapsedTimer& t)
{
    return double(t.nsecsElapsed()) / 1e9;
}

double median(std::vector<double> v)
{
    std::sort(v.begin(), v.end());
    return v.empty() ? 0 : v[v.size() / 2];
}

[[noreturn]] void die(const QString& why)
{
    std::fprintf(stderr, "search_bench: %s\n", qPrintable(why));
    std::exit(1);
}

std::unique_ptr<TIList> openTable(const QString& dir)
{
    QDir().mkpath(dir);
    auto opened = TIList::open(dir);
    if (!opened)
        die(opened.error());
    return std::move(*opened);
}

// Stores documents through the table's record operations, as an import would without its files.
void append(TIList& table, const std::vector<Document>& docs)
{
    table.edit();
    for (const Document& d : docs) {
        if (!table.insertRecord())
            die(table.lastError());
        table.assign(TIField::TIName, QString::fromLatin1("TI" + d.number));
        table.assign(TIField::TITitle, QString::fromLatin1(d.title));
        table.assign(TIField::TIProduct, QString::fromLatin1(d.product));
        table.assign(TIField::TIVersion, QString::fromLatin1(d.version));
        table.assign(TIField::TIOS, QString::fromLatin1(d.os));
        table.assign(TIField::TIPages, QString::number(d.pages));
        table.assign(TIField::TIAudience, QString::fromLatin1(d.audience));
        table.assign(TIField::TIPreReqs, QString::fromLatin1(d.prereqs));
        table.assign(TIField::TIPurpose, QString::fromLatin1(d.purpose));
        table.assign(TIField::TIText, QString::fromLatin1(d.body));
        if (!table.unlockRecord())
            die(table.lastError());
    }
    if (!table.endedit() || !table.sync())
        die(table.lastError());
}

// The text the table's memo fields hold, as stored (the body with its page headers).
qint64 memoTextBytes(const QString& tablePath)
{
    auto table = paradox::Table::open(tablePath, paradox::Table::Mode::ReadOnly);
    if (!table)
        die(table.error());
    qint64 bytes = 0;
    for (const paradox::RecordRef& ref : table->refs()) {
        auto values = table->read(ref);
        if (!values)
            die(values.error());
        for (size_t f = 0; f < values->size(); ++f) {
            const QString* text = std::get_if<QString>(&(*values)[f]);
            if (text && table->info().fields[f].type == std::uint8_t(paradox::FieldType::Memo))
                bytes += text->toUtf8().size();
        }
    }
    return bytes;
}

std::unique_ptr<search::SearchIndex> openIndex(const QString& table, const QString& cache)
{
    search::IndexOptions options;
    options.directory = cache;
    auto index = search::SearchIndex::open(table, options);
    if (!index)
        die(index.error());
    return std::move(*index);
}

search::UpdateReport update(search::SearchIndex& index)
{
    auto report = index.update();
    if (!report)
        die(report.error());
    return *report;
}

void ratio(const char* what, double ours, double base, const char* target, const char* unit = "s")
{
    std::printf("%-62s %7.3f  (%.4g %s vs %.4g %s; target %s)\n", what, ours / base, ours, unit, base, unit, target);
}

} // namespace

int main(int argc, char** argv)
{
    keepFreedMemoryForReuse();
    QCoreApplication app(argc, argv);
    const bool tableOnly = argc > 2 && qstrcmp(argv[1], "--table") == 0;
    const int countArg = tableOnly ? 3 : 1;
    const int n = argc > countArg ? std::max(1000, std::atoi(argv[countArg])) : 100000;
    constexpr int kVocabulary = 4000;
    constexpr int kNew = 1000;
    QTemporaryDir tmp;
    if (!tmp.isValid())
        die(QStringLiteral("no temporary directory"));
    const QString root = tmp.path();
    const QString docs = root + QStringLiteral("/docs");
    const QString tableDir
        = tableOnly ? QDir(QString::fromLocal8Bit(argv[2])).absolutePath() : root + QStringLiteral("/table");
    QDir().mkpath(docs);

    // The documents, as files for the import; the memo text they hold.
    const ZipfWords words(kVocabulary, 1995);
    Corpus corpus(words, 20260101);
    qint64 fileBytes = 0;
    for (int i = 0; i < n; ++i) {
        const Document d = corpus.next(100000 + i);
        const QByteArray bytes = Corpus::file(d);
        fileBytes += bytes.size();
        QFile f(docs + QStringLiteral("/ti%1.asc").arg(100000 + i));
        if (!f.open(QIODevice::WriteOnly) || f.write(bytes) != bytes.size())
            die(QStringLiteral("cannot write %1").arg(f.fileName()));
    }
    std::printf("corpus: %d documents, %.1f MB of files; %d words under Zipf's law, %.1f letters a word\n", n,
        double(fileBytes) / 1e6, kVocabulary, words.meanLength());

    // The import of those files into an empty table.
    double importTime = 0;
    {
        auto table = openTable(tableDir);
        NullUi ui;
        ImportCommand command(*table, ui, tableDir);
        QElapsedTimer t;
        t.start();
        command.run({ docs + QStringLiteral("/ti*.asc") }, ImportOptions {});
        importTime = seconds(t);
        std::printf("import: %.2f s  %s\n", importTime, qPrintable(ui.m_totals));
    }
    const QString tablePath = TIList::existingFile(tableDir);
    const QString mbPath = tablePath.left(tablePath.size() - 3) + QStringLiteral(".MB");
    QDir(docs).removeRecursively();
    if (tableOnly)
        return 0;
    const qint64 memoBytes = memoTextBytes(tablePath);

    // The index of the same documents, built from nothing.
    const QString cache = root + QStringLiteral("/cache");
    double buildTime = 0;
    {
        QElapsedTimer t;
        t.start();
        auto index = openIndex(tablePath, cache);
        const search::UpdateReport r = update(*index);
        // Closed, as the import leaves its table: on disk.
        index.reset();
        buildTime = seconds(t);
        std::printf("index build: %.2f s, %lld records\n", buildTime, qlonglong(r.added));
    }
    const QString indexFile = search::SearchIndex::indexFile(tablePath, cache);
    const qint64 indexBytes = QFileInfo(indexFile).size();

    // Two-word queries of mid-frequency words: each in about a fifth of the documents.
    const double perDocument = double(memoBytes) / n / (words.meanLength() + 1.5);
    std::vector<int> ranks;
    for (int r = 1; r <= kVocabulary; ++r) {
        const double inDocument = 1 - std::pow(1 - words.chance(r), perDocument);
        if (inDocument < 0.22 && ranks.size() < 22)
            ranks.push_back(r);
    }
    auto index = openIndex(tablePath, cache);
    update(*index);
    std::vector<double> searchTimes, checkedTimes, matchShare;
    for (size_t q = 0; q + 1 < ranks.size(); q += 2) {
        const QString text = QString::fromLatin1(words.byRank(ranks[q]) + ' ' + words.byRank(ranks[q + 1]));
        const auto query = search::Query::parse(text);
        if (!query)
            die(query.error());
        for (int round = 0; round < 3; ++round) {
            QElapsedTimer t;
            t.start();
            auto result = index->search(*query, 20);
            if (!result)
                die(result.error());
            searchTimes.push_back(seconds(t));
            if (round == 0)
                matchShare.push_back(double(result->matches) / n);
            t.start();
            update(*index);
            auto again = index->search(*query, 20);
            checkedTimes.push_back(seconds(t));
        }
    }
    std::printf("queries: %zu of two words, matching %.1f%% of the documents (median)\n", ranks.size() / 2,
        100 * median(matchShare));

    std::vector<double> grepTimes;
    const QString grepWord = QString::fromLatin1(words.byRank(ranks[0]));
    for (int round = 0; round < 5; ++round) {
        QElapsedTimer t;
        t.start();
        QProcess grep;
        grep.start(QStringLiteral("grep"), { QStringLiteral("-c"), grepWord, mbPath });
        if (!grep.waitForFinished(-1))
            die(QStringLiteral("grep did not run"));
        grepTimes.push_back(seconds(t));
    }

    // 1,000 new documents: into the 100,000-document index, and into an empty
    // one, each opened, brought in step and closed, as `tilist search` does:
    // closing syncs what was written. Best of three: the machine's neighbours
    // make single runs vary.
    index.reset();
    double intoBig = 1e9, intoEmpty = 1e9;
    for (int round = 0; round < 3; ++round) {
        std::vector<Document> fresh;
        for (int i = 0; i < kNew; ++i)
            fresh.push_back(corpus.next(900000 + round * kNew + i));
        {
            auto table = openTable(tableDir);
            append(*table, fresh);
        }
        QElapsedTimer t;
        t.start();
        auto big = openIndex(tablePath, cache);
        const search::UpdateReport r = update(*big);
        big.reset();
        intoBig = std::min(intoBig, seconds(t));
        if (r.added != kNew || r.changedFrom >= 0)
            die(QStringLiteral("the update added %1 records, not %2").arg(r.added).arg(kNew));

        const QString smallDir = root + QStringLiteral("/small%1").arg(round);
        {
            auto table = openTable(smallDir);
            append(*table, fresh);
        }
        t.start();
        auto small = openIndex(TIList::existingFile(smallDir), cache);
        update(*small);
        small.reset();
        intoEmpty = std::min(intoEmpty, seconds(t));
    }

    std::printf("\n");
    ratio("2-word query, top 20 with snippets / grep -c WORD TILIST.MB", median(searchTimes), median(grepTimes),
        "<= 0.05");
    ratio("  the same with the check against the table first", median(checkedTimes), median(grepTimes), "<= 0.05");
    ratio("index build / import of the same documents", buildTime, importTime, "<= 1.5");
    ratio("1,000 new documents into the full index / into an empty one", intoBig, intoEmpty, "<= 1.2");
    ratio("index file / memo text", double(indexBytes) / 1e6, double(memoBytes) / 1e6, "<= 0.6", "MB");
    return 0;
}
