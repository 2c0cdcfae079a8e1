// Feeds each input to the reader as a document file and checks that the import
// leaves the table consistent: one outcome, no pending record, a valid name.
#include "host/HostUi.h"
#include "import/TIImport.h"
#include "table/TIList.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <cstdint>
#include <cstdlib>
#include <memory>

namespace {

class NullUi : public HostUi {
public:
    void message(const QString&) override { }
    using HostUi::message;
    QString msgQuestion(const QString&, const QString&) override { return QStringLiteral("No"); }
    QString msgYesNoCancel(const QString&, const QString&) override { return QStringLiteral("No"); }
    void msgStop(const QString&, const QString&) override { }
    void view(QString&, const QString&) override { }
    void view(const QStringList&, const QString&) override { }
};

void check(bool condition)
{
    if (!condition)
        std::abort();
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    static QTemporaryDir dir;
    static std::unique_ptr<TIList> table = [] {
        auto opened = TIList::open(dir.path());
        check(opened.ok());
        return std::move(*opened);
    }();
    static NullUi ui;
    static uint64_t runs = 0;

    // A table that only grows would turn most inputs into duplicates.
    if (++runs % 256 == 0)
        check(table->empty().ok());

    const QString path = QDir(dir.path()).filePath(QStringLiteral("ti.asc"));
    {
        QFile f(path);
        check(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
        check(f.write(reinterpret_cast<const char*>(data), qint64(size)) == qint64(size));
    }

    ImportState state;
    state.stripCR = (size % 2) ? QStringLiteral("Yes") : QStringLiteral("No");
    TIImport reader(state, *table, ui, dir.path());
    const int64_t before = table->recordCount();
    const bool ok = reader.ImportTI(path);

    check(state.importCount + state.failCount + state.skipCount == 1);
    check(ok == (state.failCount == 0));
    check(state.resultArray.size() == 1);
    check(!table->hasPendingRecord());
    check(table->recordCount() == before + state.importCount);
    if (state.importCount == 1) {
        // The number may hold colons itself: cut the suffix, not at a colon.
        const QString line = state.resultArray.first();
        const QString name = line.chopped(qsizetype(sizeof(": Imported") - 1));
        check(line.endsWith(u": Imported"));
        check(name.startsWith(u"TI") && name.size() > 2 && name.size() <= TIImport::nameSize);
        check(table->locate(QStringLiteral("tiname"), name));
    }
    return 0;
}
