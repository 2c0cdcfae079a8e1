#pragma once

#include "search/SearchIndex.h"
#include "table/TIList.h"
#include "tests/host/QStringPrinter.h"

#include <QDir>
#include <QFile>
#include <QStringList>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <memory>
#include <random>
#include <vector>

namespace searchtest {

// Documents stored the way an import stores them, through the table's record operations.
inline bool store(TIList& table, const std::vector<TIRecord>& records)
{
    table.edit();
    for (const TIRecord& r : records) {
        if (!table.insertRecord())
            return false;
        table.assign(TIField::TIName, r.TIName);
        table.assign(TIField::TITitle, r.TITitle);
        table.assign(TIField::TIProduct, r.TIProduct);
        table.assign(TIField::TIVersion, r.TIVersion);
        table.assign(TIField::TIOS, r.TIOS);
        table.assign(TIField::TIPages, r.TIPages);
        table.assign(TIField::TIAudience, r.TIAudience);
        table.assign(TIField::TIPreReqs, r.TIPreReqs);
        table.assign(TIField::TIPurpose, r.TIPurpose);
        table.assign(TIField::TIText, r.TIText);
        if (!table.unlockRecord())
            return false;
    }
    return table.endedit() && table.sync().ok();
}

inline TIRecord doc(const char* name, const char* title, const char* body, const char* product = "Widget Studio",
    const char* version = "2.0", const char* os = "Win 3.1")
{
    TIRecord r;
    r.TIName = QString::fromUtf8(name);
    r.TITitle = QString::fromUtf8(title);
    r.TIText = QString::fromUtf8(body);
    r.TIProduct = QString::fromUtf8(product);
    r.TIVersion = QString::fromUtf8(version);
    r.TIOS = QString::fromUtf8(os);
    r.TIPages = QStringLiteral("1");
    return r;
}

// The small set the query cases run over.
inline std::vector<TIRecord> fixtureDocuments()
{
    std::vector<TIRecord> d;
    d.push_back(doc("TI1001", "Installing Widget Studio on a Network Drive",
        "Widget Studio can run from a shared network drive so that every workstation uses the same program "
        "files.\r\nCopy the files to the server first, then run SETUP /N on each workstation.\r\n"));
    d.push_back(doc("TI1002", "Error: Not Enough Memory When Opening Large Forms",
        "When a form holds more than about 200 objects, opening it may stop with the message \"Not enough "
        "memory\".\r\nClose other applications and raise FormCache in WSTUDIO.INI.\r\n"));
    d.push_back(doc("TI2683", "Printing Reports in Landscape",
        "Choose File, Printer Setup and pick landscape before printing a wide report.\r\nSome printer drivers "
        "ignore the setting; update the driver.\r\n",
        "ReportWriter", "3.1", "Win 3.11"));
    d.push_back(doc("TI2684", "Printing", "An overview of the printing chapters: cheques, labels and envelopes.\r\n",
        "LedgerPro", "5.1", "DOS 6.0"));
    d.push_back(doc("TI3000", "Café Crème Settings",
        "The café module keeps its settings in CREME.CFG; crème brûlée is the default theme.\r\n", "Paintbox", "1.0",
        "All"));
    d.push_back(doc("TI3001", "Known Problems in Release 4",
        "See also TI2683 and 2683 for printing problems. Document 2683 covers landscape reports; 2683 again.\r\n"
        "Printing printing printing on landscape printers.\r\n",
        "ReportWriter", "4.0", "Win 3.11"));
    TIRecord sections = doc("TI4000", "Upgrading the Ledger Files", "Run UPGRADE.EXE in the ledger directory.\r\n",
        "LedgerPro", "5.1", "DOS 6.0");
    sections.TIAudience = QStringLiteral("Bookkeepers who move their ledgers to release five.");
    sections.TIPreReqs = QStringLiteral("A backup of every ledger file.");
    sections.TIPurpose = QStringLiteral("Explains the upgrade of fiscal year files.");
    d.push_back(sections);
    d.push_back(doc("TI4001", "Network Printing", "Printing over the network needs a print queue on the server.\r\n",
        "NetMail Server", "2.1", "OS/2 2.1"));
    // By bm25 alone these two would come before the title "Printing" and the document TI2683.
    d.push_back(doc("TI2685", "Printing, Printing and More Printing",
        "Printing on both sides: printing duplex, printing twice, printing again.\r\n"));
    d.push_back(doc("TI3002", "2683 and 2683 Errata", "2683 2683 2683 2683 2683 2683 2683 2683 2683 2683\r\n",
        "Widget Studio", "2683"));
    return d;
}

inline QStringList names(const search::SearchResult& r)
{
    QStringList out;
    for (const search::Hit& h : r.hits)
        out << h.name;
    return out;
}

// A table in a directory of its own and a cache directory beside it.
class SearchTest : public ::testing::Test {
protected:
    QTemporaryDir root;
    QString tableDir() const { return root.filePath(QStringLiteral("table")); }
    QString tablePath() const { return tableDir() + QStringLiteral("/TILIST.DB"); }
    QString cacheDir() const { return root.filePath(QStringLiteral("cache")); }

    void SetUp() override { ASSERT_TRUE(QDir().mkpath(tableDir())); }

    void addDocuments(const std::vector<TIRecord>& records)
    {
        auto table = TIList::open(tableDir());
        ASSERT_TRUE(table.ok()) << table.error().toStdString();
        ASSERT_TRUE(store(**table, records)) << (*table)->lastError().toStdString();
    }

    std::unique_ptr<search::SearchIndex> openIndex(int threads = 0)
    {
        search::IndexOptions options;
        options.directory = cacheDir();
        options.threads = threads;
        auto index = search::SearchIndex::open(tablePath(), options);
        EXPECT_TRUE(index.ok()) << index.error().toStdString();
        return index.ok() ? std::move(*index) : nullptr;
    }

    static search::UpdateReport update(search::SearchIndex& index)
    {
        auto r = index.update();
        EXPECT_TRUE(r.ok()) << r.error().toStdString();
        return r.ok() ? *r : search::UpdateReport {};
    }

    static search::SearchResult find(const search::SearchIndex& index, const QString& text, int limit = 20)
    {
        auto query = search::Query::parse(text);
        EXPECT_TRUE(query.ok()) << text.toStdString() << ": " << query.error().toStdString();
        if (!query)
            return {};
        auto r = index.search(*query, limit);
        EXPECT_TRUE(r.ok()) << text.toStdString() << ": " << r.error().toStdString();
        return r.ok() ? *r : search::SearchResult {};
    }
};

inline QByteArray fileBytes(const QString& path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

inline std::vector<TIRecord> numbered(int from, int count, const char* word)
{
    std::vector<TIRecord> out;
    for (int i = from; i < from + count; ++i) {
        const QByteArray name = "TI" + QByteArray::number(i);
        const QByteArray title = "Document " + QByteArray::number(i) + " about " + word;
        const QByteArray body = QByteArray(word) + " appears in record " + QByteArray::number(i) + ".\r\n";
        out.push_back(doc(name.constData(), title.constData(), body.constData()));
    }
    return out;
}

// Documents of a few words, short and long, in every field: a phrase's words
// next to each other, at the start of fields, across two fields, and a rare
// word far from its last place; with titled, every 13th titled "ab c", as a
// query may be.
inline std::vector<TIRecord> fewWordDocuments(int count, std::uint32_t seed, bool titled = false)
{
    std::mt19937 random(seed);
    const char* const common[] = { "ab", "abc", "abd", "b", "ba", "bab", "c", "ca", "d", "ab", "b", "ab" };
    auto words = [&](int n) {
        QString t;
        for (int i = 0; i < n; ++i) {
            // One word in a few hundred is rare.
            const bool rare = random() % 300 == 0;
            t += QLatin1String(rare ? "zz" : common[random() % std::size(common)]) + u' ';
        }
        return t;
    };
    std::vector<TIRecord> out;
    for (int i = 0; i < count; ++i) {
        const int length = i % 7 == 0 ? 1500 + int(random() % 1500) : int(random() % 60);
        const QByteArray name = "TI" + QByteArray::number(50000 + i);
        TIRecord r = doc(name.constData(), "", "");
        r.TITitle = titled && i % 13 == 0 ? QStringLiteral("ab c") : words(1 + int(random() % 5)).trimmed();
        r.TIText = words(length);
        r.TIProduct = words(int(random() % 3));
        r.TIPurpose = words(int(random() % 4));
        out.push_back(r);
    }
    return out;
}

} // namespace searchtest
