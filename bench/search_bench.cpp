// Search speed and index cost on documents whose words follow a Zipf law,
// every query a new `tilist search` process, as a user runs it.
//   search_bench [DOCUMENTS...]   (default 100000; e.g. 100000 300000)
//   search_bench --table DIR [DOCUMENTS]   only imports the documents into
//   DIR/TILIST.DB, to profile `tilist search` on them
//   search_bench --queries   prints the queries, one a line, the rare word last
#include "host/HostUi.h"
#include "host/MemoryTuning.h"
#include "import/ImportCommand.h"
#include "paradox/Table.h"
#include "search/SearchIndex.h"
#include "search/internal/TextFold.h"
#include "table/TIList.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QTemporaryDir>

#include <fcntl.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <map>
#include <random>
#include <set>
#include <vector>

// tilist() copies these variables into the child's environment, with the cache directory replaced.
extern char** environ;

namespace {

// A vocabulary of made-up but pronounceable words drawn under a Zipf law
// (exponent 1). Word lengths grow with the rank as in English: three letters
// for the most frequent, four around rank 10, six around rank 1000, and close
// to English's 4.7 letters a word in running text.
class ZipfWords {
public:
    // Builds the vocabulary in three steps: a surplus of distinct words sorted by length, one of
    // them picked for each rank, then the running sums that word() searches. The generator is
    // seeded, so one build of the bench gets the same words on each run.
    ZipfWords(int size, std::uint32_t seed)
    {
        static const char* onsets[] = { "b", "c", "d", "f", "g", "h", "j", "k", "l", "m", "n", "p", "r", "s", "t", "v",
            "w", "z", "br", "cl", "dr", "fl", "gr", "pl", "pr", "sh", "st", "th", "tr", "ch", "sp", "qu" };
        static const char* vowels[] = { "a", "e", "i", "o", "u", "ai", "ea", "ou", "io", "ee", "y" };
        static const char* codas[] = { "", "", "", "n", "r", "s", "t", "l", "m", "nd", "st", "ck", "ng", "x" };
        std::mt19937 random(seed);
        // The list is taken by reference so that it stays an array; as a pointer, sizeof would no
        // longer give the number of entries.
        auto pick = [&](auto& list) { return list[random() % (sizeof list / sizeof list[0])]; };
        // Words of each length, more than the vocabulary needs.
        std::vector<std::vector<QByteArray>> byLength(16);
        std::set<QByteArray> seen;
        // Counts accepted words, not attempts: duplicates and words of 16 letters or more are
        // drawn again. A vocabulary of 4,000 makes 120,000 words, so the picking below does not
        // run dry.
        for (int made = 0; made < 30 * size;) {
            // One word in three starts with a vowel; one to four syllables follow.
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
            // Before the random spread, rank 1 gives 2.8 and rounds to 3, rank 10 gives 4.0, and
            // rank 1000 gives 2.8 + 0.52 * 6.91 = 6.4, rounded to 6. The clamp keeps the result a
            // valid index into byLength.
            const int wanted = std::clamp(int(std::lround(2.8 + 0.52 * std::log(r) + spread(random))), 1, 15);
            // The nearest length that has a word left.
            for (int d = 0;; ++d) {
                // Moves a word out of its length's list, so no word gets two ranks. Lengths
                // outside 1-15 or used up return false, and the search goes on one letter further
                // away on both sides, the shorter length first.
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
        // The weight of rank r is 1/r. Three words give the sums 1, 1.5 and 1.833, which divided
        // by the last become 0.545, 0.818 and 1.
        for (int r = 1; r <= size; ++r) {
            sum += 1.0 / r;
            m_cumulative.push_back(sum);
        }
        for (double& c : m_cumulative)
            c /= sum;
    }

    // Draws a word by inverting the cumulative chances: the first rank whose sum reaches u is
    // taken, so with three words u = 0.6 gives rank 2. The generator belongs to the caller, which
    // keeps the vocabulary constant and the draws repeatable per corpus.
    const QByteArray& word(std::mt19937& random) const
    {
        const double u = std::uniform_real_distribution<double>(0, 1)(random);
        const auto at = std::lower_bound(m_cumulative.begin(), m_cumulative.end(), u);
        // The cap keeps the index on the last word should the search run to the end.
        return m_words[size_t(std::min<std::ptrdiff_t>(at - m_cumulative.begin(), std::ptrdiff_t(m_words.size()) - 1))];
    }
    // Ranks start at 1, the most frequent word; rank must lie between 1 and the vocabulary size,
    // as nothing checks it.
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
        // The step between neighbouring sums. With three words, rank 2 has 0.818 - 0.545 = 0.273;
        // rank 1 has no predecessor and takes its sum whole.
        return m_cumulative[size_t(rank - 1)] - (rank > 1 ? m_cumulative[size_t(rank - 2)] : 0.0);
    }

private:
    std::vector<QByteArray> m_words;
    std::vector<double> m_cumulative;
};

// The fields of one generated document as bytes, before Corpus::file lays them out. An empty
// audience, prereqs or purpose means that the document lacks that section.
struct Document {
    QByteArray number, title, product, version, os, date;
    int pages = 1;
    QByteArray audience, prereqs, purpose, body;
};

// TI documents with header fields as real ones have them and bodies of 2-14 KB.
class Corpus {
public:
    // Keeps a reference to words, which must outlive the corpus. The generator is the corpus's
    // own, so the same seed and vocabulary give the same series of documents.
    Corpus(const ZipfWords& words, std::uint32_t seed)
        : m_words(words)
        , m_random(seed)
    {
    }

    // Each draw advances the one generator, so adding or moving a draw changes the documents that
    // follow. How many documents are wanted plays no part: with equal seeds, a smaller corpus is
    // the beginning of a larger one.
    Document next(int number)
    {
        static const char* products[] = { "Widget Studio", "LedgerPro", "QuickForms", "DataDesk", "ReportWriter",
            "NetMail Server", "Paintbox", "FileKeeper", "Spreadsheet Plus", "TermLink", "CodeBench", "PhotoDesk" };
        static const char* systems[] = { "DOS 5.0", "DOS 6.0", "Win 3.1", "Win 3.11", "OS/2 2.1", "All" };
        static const char* months[] = { "January", "March", "May", "July", "September", "November" };
        Document d;
        d.number = QByteArray::number(number);
        // The argument of pick must match the number of entries: 12 products here, 6 systems and 6
        // months below. A larger one would read past the array.
        d.product = products[pick(12)];
        d.version = QByteArray::number(1 + pick(6)) + '.' + QByteArray::number(pick(10));
        d.os = systems[pick(6)];
        d.date = QByteArray(months[pick(6)]) + ' ' + QByteArray::number(1 + pick(28)) + ", "
            + QByteArray::number(1990 + pick(8));
        for (int i = 0, n = 3 + int(pick(7)); i < n; ++i)
            d.title += (i ? " " : "") + capital(m_words.word(m_random));
        d.title.truncate(80);
        // A third of the documents have an audience; prerequisites and purpose are drawn inside
        // this branch, so each occurs in about a sixth and not without an audience.
        if (pick(3) == 0) {
            d.audience = paragraph(2);
            if (pick(2) == 0)
                d.prereqs = paragraph(2);
            if (pick(2) == 0)
                d.purpose = paragraph(3);
        }
        // 2,048 to 14,335 bytes, which makes 1 to 5 pages. The loop adds whole paragraphs until
        // the size is reached, so the body ends somewhat above it.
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
        // Appends the header to out. Pages after the first begin with a form feed, and the padding
        // to 32 characters lines up the right-hand column.
        auto header = [&](int page) {
            out += (page > 1 ? "\f" : "") + QByteArray("PRODUCT : ") + d.product.leftJustified(32, ' ')
                + "NUMBER : " + d.number + "\r\n";
            out += "VERSION : " + d.version + "\r\nOS : " + d.os + "\r\n";
            out += "DATE : " + d.date.leftJustified(32, ' ') + "PAGE : " + QByteArray::number(page) + '/'
                + QByteArray::number(d.pages) + "\r\n";
            out += "TITLE : " + d.title + "\r\n\r\n";
        };
        // The first header stands outside the page loop because the optional sections come between
        // it and the body; the loop writes headers from page 2 on.
        header(1);
        if (!d.audience.isEmpty())
            out += "Intended Audience:\r\n\r\n" + d.audience + "\r\n";
        if (!d.prereqs.isEmpty())
            out += "Prerequisites:\r\n\r\n" + d.prereqs + "\r\n";
        if (!d.purpose.isEmpty())
            out += "Purpose:\r\n\r\n" + d.purpose + "\r\n";
        // The added 1 makes the pages cover the whole body: 10,003 bytes on 4 pages give 2,501
        // each and 2,500 for the last, where 2,500 each would drop three bytes. Pages break at
        // byte counts, without regard to lines.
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
    // Needs a word that is not empty and starts with a lower-case ASCII letter, as the
    // vocabulary's words do. It works on a copy, so the vocabulary stays unchanged.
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
            // A minimum: words are added until the line reaches it, so the last one can carry the
            // line up to 15 characters past.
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

// Lets ImportCommand run unattended: questions get a fixed answer, stop messages go to stderr, and
// the title of the last list shown is kept in m_totals, which main prints after the import.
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

// Being noreturn, it lets callers use a result right after the check, without an else branch.
[[noreturn]] void die(const QString& why)
{
    std::fprintf(stderr, "search_bench: %s\n", qPrintable(why));
    std::exit(1);
}

// Creates the directory first, since --table may name one that does not exist yet. The caller owns
// the list, and destroying it ends its hold on the table.
std::unique_ptr<TIList> openTable(const QString& dir)
{
    QDir().mkpath(dir);
    auto opened = TIList::open(dir);
    if (!opened)
        die(opened.error());
    return std::move(*opened);
}

// The text the table's memo fields hold, as stored (the body with its page headers).
qint64 memoTextBytes(const QString& tablePath)
{
    auto table = paradox::Table::open(tablePath, paradox::Table::Mode::ReadOnly);
    if (!table)
        die(table.error());
    // Counted as UTF-8, in which a character outside ASCII takes more than one byte. The sum is
    // the base that the index file's size is compared with.
    qint64 bytes = 0;
    for (const paradox::RecordRef& ref : table->refs()) {
        auto values = table->read(ref);
        if (!values)
            die(values.error());
        for (size_t f = 0; f < values->size(); ++f) {
            // get_if gives null for values that are not text, and the type test leaves out the
            // short text fields.
            const QString* text = std::get_if<QString>(&(*values)[f]);
            if (text && table->info().fields[f].type == std::uint8_t(paradox::FieldType::Memo))
                bytes += text->toUtf8().size();
        }
    }
    return bytes;
}

// Prints ours / base with both values: 0.03 against 0.02 shows 1.500. target is text for the
// reader; nothing is compared with it.
void ratio(const char* what, double ours, double base, const char* target, const char* unit = "s")
{
    std::printf("%-62s %7.3f  (%.4g %s vs %.4g %s; target %s)\n", what, ours / base, ours, unit, base, unit, target);
}

// What tilist() measured of one process. peakKb stays 0 unless the peak was asked for, and out is
// what the process wrote to stdout.
struct Run {
    double seconds = 0;
    long peakKb = 0;
    QByteArray out;
};

// Runs argv, writes its peak memory in KB to file, and exits as it did. A
// child spawned by the bench itself is no use for this: until its exec it
// shares the bench's memory, which its peak then counts.
int peakOf(const char* file, char** argv)
{
    const pid_t pid = fork();
    if (pid == 0) {
        execv(argv[0], argv);
        _exit(127);
    }
    int status = 0;
    rusage usage {};
    if (pid < 0 || wait4(pid, &status, 0, &usage) != pid)
        return 127;
    if (FILE* f = std::fopen(file, "w")) {
        std::fprintf(f, "%ld\n", usage.ru_maxrss);
        std::fclose(f);
    }
    return WIFEXITED(status) ? WEXITSTATUS(status) : 127;
}

// One tilist process, its output to a file (not /dev/null), its time and, when
// asked (a process more in between), its peak memory.
Run tilist(const QStringList& args, const QString& cache, const QString& outFile, bool peak = false)
{
    const QByteArray peakFile = QFile::encodeName(outFile) + ".peak";
    std::vector<QByteArray> argBytes;
    // With peak set, the bench starts itself: the command becomes bench --peak-of FILE tilist
    // ARGS, which main hands to peakOf before doing anything else.
    if (peak)
        argBytes = { QFile::encodeName(QCoreApplication::applicationFilePath()), "--peak-of", peakFile };
    argBytes.emplace_back(TILIST_EXECUTABLE);
    for (const QString& a : args)
        argBytes.push_back(a.toUtf8());
    // These pointers lead into argBytes, so that list must be complete before they are taken and
    // must live until the spawn. envp depends on envBytes in the same way.
    std::vector<char*> argv;
    for (QByteArray& a : argBytes)
        argv.push_back(a.data());
    argv.push_back(nullptr);
    // The inherited XDG_CACHE_HOME is left out of the copy, so the child sees one value. Each
    // table size thereby gets an index cache of its own, apart from the user's.
    std::vector<QByteArray> envBytes { "XDG_CACHE_HOME=" + cache.toUtf8() };
    for (char** e = environ; *e; ++e) {
        if (qstrncmp(*e, "XDG_CACHE_HOME=", 15) != 0)
            envBytes.emplace_back(*e);
    }
    std::vector<char*> envp;
    for (QByteArray& e : envBytes)
        envp.push_back(e.data());
    envp.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    // O_TRUNC matters because the runs share one output file: without it, a short answer would
    // keep the tail of a longer one before it.
    posix_spawn_file_actions_addopen(
        &actions, 1, QFile::encodeName(outFile).constData(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
    QElapsedTimer t;
    // Started after the arguments and environment are prepared, so the time covers the spawn up to
    // the exit of the process; its files are read after that.
    t.start();
    pid_t pid = 0;
    if (posix_spawn(&pid, argv[0], &actions, nullptr, argv.data(), envp.data()) != 0)
        die(QStringLiteral("cannot start %1").arg(QLatin1String(TILIST_EXECUTABLE)));
    posix_spawn_file_actions_destroy(&actions);
    int status = 0;
    waitpid(pid, &status, 0);
    Run r;
    r.seconds = seconds(t);
    if (peak) {
        QFile f(QFile::decodeName(peakFile));
        if (f.open(QIODevice::ReadOnly))
            r.peakKb = f.readAll().trimmed().toLong();
    }
    QFile f(outFile);
    if (f.open(QIODevice::ReadOnly))
        r.out = f.readAll();
    // Exit codes 0 and 1 both pass as an answer. Anything higher, 127 from peakOf included, or an
    // end by signal stops the bench.
    if (!WIFEXITED(status) || WEXITSTATUS(status) > 1)
        die(QStringLiteral("tilist %1 failed").arg(args.join(u' ')));
    return r;
}

// The documents that hold every word of all and none of none, read from the table itself.
qint64 bruteForce(const QString& tablePath, const std::vector<QStringList>& queries, std::vector<qint64>& counts)
{
    auto table = paradox::Table::open(tablePath, paradox::Table::Mode::ReadOnly);
    if (!table)
        die(table.error());
    counts.assign(queries.size(), 0);
    qint64 records = 0;
    for (const paradox::RecordRef& ref : table->refs()) {
        auto values = table->read(ref);
        if (!values)
            die(values.error());
        std::set<QString> words;
        for (size_t f = 0; f < values->size(); ++f) {
            if (const QString* text = std::get_if<QString>(&(*values)[f])) {
                QString t = *text;
                // Adds the number as a word of its own: TI100001 becomes "TI100001 100001", so a
                // query for the bare number matches as well.
                if (table->info().fields[f].name.compare(QLatin1String("TIName"), Qt::CaseInsensitive) == 0
                    && t.startsWith(QLatin1String("TI")))
                    t += u' ' + t.mid(2);
                // Splits and folds with the search code's own functions, so a differing count
                // points at the index and not at another idea of what a word is.
                const search::Words w(t);
                for (qsizetype i = 0; i < w.size(); ++i)
                    words.insert(w.folded(i).toString());
            }
        }
        for (size_t q = 0; q < queries.size(); ++q) {
            bool match = true;
            for (const QString& term : queries[q]) {
                const bool excluded = term.startsWith(u'-');
                const QString word = excluded ? term.mid(1) : term;
                bool has = false;
                if (word.endsWith(u'*')) {
                    const QString stem = word.chopped(1);
                    // In a sorted set, the first word not below the stem starts with it if any
                    // word does. Among cat, clear and dog, cl* lands on clear and matches; co*
                    // lands on dog and does not.
                    const auto at = words.lower_bound(stem);
                    has = at != words.end() && at->startsWith(stem);
                } else {
                    has = words.count(word) > 0;
                }
                // Fails in both cases at once: a wanted word that is absent (false, false) and an
                // excluded word that is present (true, true).
                if (has == excluded) {
                    match = false;
                    break;
                }
            }
            counts[q] += match ? 1 : 0;
        }
        ++records;
    }
    return records;
}

// The value at the fraction at of the sorted list: 0.5 takes index 1 of 3, 2 of 5 and 10 of 20,
// the upper of the two middle ones. v is a copy, so the caller's order stays; an empty list gives
// 0.
double median(std::vector<double> v, double at)
{
    std::sort(v.begin(), v.end());
    return v.empty() ? 0 : v[std::min(v.size() - 1, size_t(at * double(v.size())))];
}

} // namespace

int main(int argc, char** argv)
{
    // Has to come before the set-up below: the child that peakOf forks shares this process's
    // memory until its exec, so the process must still be small.
    if (argc > 3 && qstrcmp(argv[1], "--peak-of") == 0)
        return peakOf(argv[2], argv + 3);
    keepFreedMemoryForReuse();
    QCoreApplication app(argc, argv);
    const bool tableOnly = argc > 2 && qstrcmp(argv[1], "--table") == 0;
    std::vector<int> sizes;
    // --table takes the first two arguments, so counts start at the third. Values under 1,000, and
    // text that atoi reads as 0, become 1,000.
    for (int i = tableOnly ? 3 : 1; i < argc; ++i)
        sizes.push_back(std::max(1000, std::atoi(argv[i])));
    if (sizes.empty())
        sizes.push_back(100000);
    constexpr int kVocabulary = 4000;
    // Size and seed are fixed, so the ranks used below mean the same words in each corpus. They
    // must stay within 4,000; the highest is the rare word's 3999.
    const ZipfWords words(kVocabulary, 1995);
    auto w = [&](int rank) { return QString::fromLatin1(words.byRank(rank)); };
    // 20 queries across word frequencies: single words, pairs, phrases, exclusions, prefixes.
    const QStringList queries { w(3), w(40), w(400), w(2500), w(3990), w(10) + u' ' + w(30), w(100) + u' ' + w(300),
        w(500) + u' ' + w(1500), w(2) + u' ' + w(3000), w(5) + u' ' + w(7) + u' ' + w(9),
        u'"' + w(1) + u' ' + w(2) + u'"', u'"' + w(20) + u' ' + w(60) + u'"', u'"' + w(300) + u' ' + w(900) + u'"',
        w(50) + u" -" + w(60), w(1) + u" -" + w(2), w(800) + u" -" + w(4), w(2).left(2) + u'*', w(200).left(4) + u'*',
        w(1000) + u' ' + w(3).left(3) + u'*', QStringLiteral("title:") + w(25) };
    const QString rare = w(3999);
    if (argc > 1 && qstrcmp(argv[1], "--queries") == 0) {
        for (const QString& q : queries)
            std::printf("%s\n", qPrintable(q));
        std::printf("%s\n", qPrintable(rare));
        return 0;
    }

    QTemporaryDir tmp;
    if (!tmp.isValid())
        die(QStringLiteral("no temporary directory"));
    const QString root = tmp.path();
    const QString out = root + QStringLiteral("/out");
    std::map<int, double> rareTimes;
    // Each size's table and index, kept for the rare word's runs at the end.
    std::map<int, std::pair<QString, QString>> kept;
    for (const int n : sizes) {
        const QString docs = root + QStringLiteral("/docs");
        const QString tableDir = tableOnly ? QDir(QString::fromLocal8Bit(argv[2])).absolutePath()
                                           : root + QStringLiteral("/table%1").arg(n);
        QDir().mkpath(docs);
        // The same seed for each size, so the 100,000 documents are also the first 100,000 of the
        // 300,000.
        Corpus corpus(words, 20260101);
        qint64 fileBytes = 0;
        for (int i = 0; i < n; ++i) {
            const QByteArray bytes = Corpus::file(corpus.next(100000 + i));
            fileBytes += bytes.size();
            QFile f(docs + QStringLiteral("/ti%1.asc").arg(100000 + i));
            if (!f.open(QIODevice::WriteOnly) || f.write(bytes) != bytes.size())
                die(QStringLiteral("cannot write %1").arg(f.fileName()));
        }
        std::printf("\n== %d documents, %.1f MB of files; %d words under Zipf's law, %.1f letters a word\n", n,
            double(fileBytes) / 1e6, kVocabulary, words.meanLength());
        double importTime = 0;
        {
            // The block destroys the table and the command before other processes open the file.
            // The timer starts after both exist, so importTime covers command.run alone.
            auto table = openTable(tableDir);
            NullUi ui;
            ImportCommand command(*table, ui, tableDir);
            QElapsedTimer t;
            t.start();
            command.run({ docs + QStringLiteral("/ti*.asc") }, ImportOptions {});
            importTime = seconds(t);
            std::printf("import: %.2f s  %s\n", importTime, qPrintable(ui.m_totals));
        }
        // The next size uses the same directory, and files left over would match its ti*.asc
        // pattern too.
        QDir(docs).removeRecursively();
        const QString tablePath = TIList::existingFile(tableDir);
        if (tableOnly)
            return 0;
        const qint64 memoBytes = memoTextBytes(tablePath);

        // The index built by the first search, a process of its own.
        const QString cache = root + QStringLiteral("/cache%1").arg(n);
        // An index left in the cache would spare the first search its build, and the build time
        // below would be wrong.
        QDir(cache).removeRecursively();
        const Run build = tilist({ QStringLiteral("-C"), tableDir, QStringLiteral("search"), rare }, cache, out, true);
        // The path must match the cache that tilist() passes on through XDG_CACHE_HOME, with the
        // program's own directory below it.
        const qint64 indexBytes
            = QFileInfo(search::SearchIndex::indexFile(tablePath, cache + QStringLiteral("/tilist"))).size();

        // --version between the queries' runs, not in a phase of its own
        // before them: this machine's speed drifts from minute to minute, and
        // both sides of the ratio should see the same minutes.
        std::vector<double> version;
        for (int i = 0; i < 5; ++i)
            version.push_back(tilist({ QStringLiteral("--version") }, cache, out).seconds);

        // Each query three times, its median; then the median and the worst of the 20.
        std::vector<double> perQuery;
        double worst = 0;
        QString worstQuery;
        for (const QString& q : queries) {
            std::vector<double> t;
            for (int round = 0; round < 3; ++round) {
                // The -- ends the options, so a term such as -word reaches the search as an
                // exclusion.
                QStringList args { QStringLiteral("-C"), tableDir, QStringLiteral("search"), QStringLiteral("--") };
                args += q.split(u' ');
                t.push_back(tilist(args, cache, out).seconds);
                version.push_back(tilist({ QStringLiteral("--version") }, cache, out).seconds);
            }
            // One slow run out of three does not count: of 20, 21 and 90 ms, 21 is kept. Both the
            // overall median and the worst query are taken from these values.
            perQuery.push_back(median(t, 0.5));
            if (perQuery.back() > worst) {
                worst = perQuery.back();
                worstQuery = q;
            }
        }
        std::vector<double> rareRuns;
        for (int round = 0; round < 5; ++round)
            rareRuns.push_back(
                tilist({ QStringLiteral("-C"), tableDir, QStringLiteral("search"), rare }, cache, out).seconds);
        rareTimes[n] = median(rareRuns, 0.5);
        const double versionTime = median(version, 0.5);

        ratio("median of 20 queries / tilist --version", median(perQuery, 0.5), versionTime, "<= 2");
        ratio("worst of them / tilist --version", worst, versionTime, "<= 4");
        std::printf("  (worst: %s)\n", qPrintable(worstQuery));
        ratio("index build / import of the same documents", build.seconds, importTime, "<= 1.0");
        std::printf("%-62s %7.1f MB  (target <= 300 MB)\n", "index build peak memory", double(build.peakKb) / 1024);
        ratio("index file / memo text", double(indexBytes) / 1e6, double(memoBytes) / 1e6, "<= 0.5", "MB");
        std::printf("%-62s %7.1f ms\n", "rare-word query", 1000 * rareTimes[n]);

        // Exactness: the count of every query the brute force can answer, against the table's own text.
        if (n <= 100000) {
            std::vector<QStringList> plain;
            std::vector<QString> asked;
            for (const QString& q : queries) {
                // bruteForce keeps one set of words per record, without positions or fields, so it
                // cannot judge phrases or title: queries. That leaves 16 of the 20.
                if (q.contains(u'"') || q.contains(u':'))
                    continue;
                QStringList terms;
                for (const QString& t : q.split(u' ')) {
                    const bool excluded = t.startsWith(u'-');
                    const bool prefix = t.endsWith(u'*');
                    // Takes off the leading - and the trailing *, folds the bare word and puts the
                    // marks back below, since bruteForce expects them around a folded word. For
                    // "-word" this is mid(1, 4), for "wo*" mid(0, 2).
                    QString word
                        = search::foldWord(t.mid(excluded ? 1 : 0, t.size() - (excluded ? 1 : 0) - (prefix ? 1 : 0)));
                    terms << (excluded ? QStringLiteral("-") : QString()) + word
                            + (prefix ? QStringLiteral("*") : QString());
                }
                plain.push_back(terms);
                asked.push_back(q);
            }
            std::vector<qint64> expected;
            bruteForce(tablePath, plain, expected);
            int wrong = 0;
            for (size_t q = 0; q < asked.size(); ++q) {
                QStringList args { QStringLiteral("-C"), tableDir, QStringLiteral("search"), QStringLiteral("--count"),
                    QStringLiteral("--") };
                args += asked[q].split(u' ');
                const qint64 got = tilist(args, cache, out).out.trimmed().toLongLong();
                // A difference is printed and counted but does not change the exit code.
                if (got != expected[q]) {
                    ++wrong;
                    std::printf("  %s: the index finds %lld, the table holds %lld\n", qPrintable(asked[q]),
                        qlonglong(got), qlonglong(expected[q]));
                }
            }
            std::printf("%-62s %d of %zu queries differ (target 0)\n", "brute-force comparison of the counts", wrong,
                asked.size());
        }
        // These two sizes are needed again after the loop; the others are deleted at once, so
        // their tables and indexes do not pile up on the disk.
        if (n == 100000 || n == 300000) {
            kept[n] = { tableDir, cache };
        } else {
            QDir(tableDir).removeRecursively();
            QDir(cache).removeRecursively();
        }
    }
    // Holds when both 100,000 and 300,000 were among the sizes asked for; otherwise there is no
    // pair to compare.
    if (kept.size() == 2) {
        // Both sizes in the same minutes, taking turns: measured each after
        // its own size's queries, minutes apart, the machine's drift alone
        // moved the ratio by half.
        std::map<int, std::vector<double>> runs;
        for (int round = 0; round < 9; ++round) {
            // The map is ordered by size, so each round runs 100,000 first and then 300,000. After
            // nine rounds the median is the fifth time of each.
            for (const auto& [n, where] : kept) {
                runs[n].push_back(
                    tilist({ QStringLiteral("-C"), where.first, QStringLiteral("search"), rare }, where.second, out)
                        .seconds);
            }
        }
        std::printf("\n");
        ratio("rare-word query at 300k / at 100k, taking turns", median(runs[300000], 0.5), median(runs[100000], 0.5),
            "<= 1.2");
    }
    for (const auto& [n, where] : kept) {
        QDir(where.first).removeRecursively();
        QDir(where.second).removeRecursively();
    }
    return 0;
}
