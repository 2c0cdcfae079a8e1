#include "export/TIDocumentText.h"
#include "form/DocumentCopy.h"
#include "form/DocumentPrinter.h"
#include "form/FormExport.h"
#include "tests/form/FormFixture.h"

#include <QAction>
#include <QClipboard>
#include <QGuiApplication>
#include <QPrinter>
#include <QRegularExpression>

namespace {

TIRecord document(int bodyLines)
{
    TIRecord r;
    r.TIName = QStringLiteral("TI1001");
    r.TITitle = QStringLiteral("Installing Widget Studio on a Network Drive");
    r.TIProduct = QStringLiteral("Widget Studio");
    r.TIVersion = QStringLiteral("2.0");
    r.TIOS = QStringLiteral("Win 3.1");
    r.TIDate = QDate(1994, 3, 3);
    r.TIPages = QStringLiteral("2");
    r.TIAudience = QStringLiteral("Network administrators installing Widget Studio for\r\nseveral users.\r\n");
    r.TIPurpose = QStringLiteral("Explains the shared installation.\r\n");
    for (int i = 1; i <= bodyLines; ++i)
        r.TIText += QStringLiteral("%1. Copy the files to the server \tand mark them read-only. \r\n").arg(i);
    return r;
}

// Page objects, not the page tree ("/Type /Pages").
int pdfPages(const QString& path)
{
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly))
        return -1;
    const QString pdf = QString::fromLatin1(f.readAll());
    return int(pdf.count(QRegularExpression(QStringLiteral("/Type\\s*/Page(?![a-zA-Z])"))));
}

struct PdfPrint {
    bool ok;
    int reported;
    int inFile;
};

PdfPrint printToPdf(const TIRecord& r, const QString& path, int from = 0, int to = 0)
{
    QPrinter printer(QPrinter::HighResolution);
    printer.setOutputFormat(QPrinter::PdfFormat);
    printer.setOutputFileName(path);
    printer.setPageSize(QPageSize(QPageSize::A4));
    if (from) {
        printer.setPrintRange(QPrinter::PageRange);
        printer.setFromTo(from, to);
    }
    DocumentPrinter p(printer);
    const bool ok = p.print(r);
    return { ok, p.pageCount(), pdfPages(path) };
}

} // namespace

class FormPrintTest : public QObject {
    Q_OBJECT

private slots:
    void printsToAPdfWithAPageForEveryPageOfText_data()
    {
        QTest::addColumn<int>("bodyLines");
        QTest::addColumn<int>("fewestPages");
        QTest::addColumn<int>("mostPages");
        QTest::newRow("a short document") << 3 << 1 << 1;
        // A4 holds more than 40 and fewer than 80 lines of 9-point text.
        QTest::newRow("400 body lines") << 400 << 5 << 11;
    }
    void printsToAPdfWithAPageForEveryPageOfText()
    {
        QFETCH(int, bodyLines);
        QFETCH(int, fewestPages);
        QFETCH(int, mostPages);
        QTemporaryDir dir;
        const QString path = dir.filePath(QStringLiteral("TI1001.pdf"));
        const PdfPrint printed = printToPdf(document(bodyLines), path);
        QVERIFY(printed.ok);
        QVERIFY(QFileInfo(path).size() > 0);
        QCOMPARE(printed.inFile, printed.reported);
        QVERIFY2(printed.reported >= fewestPages && printed.reported <= mostPages,
            qPrintable(QString::number(printed.reported)));
    }

    void keepsToThePageRange()
    {
        QTemporaryDir dir;
        const QString path = dir.filePath(QStringLiteral("range.pdf"));
        const PdfPrint printed = printToPdf(document(400), path, 2, 3);
        QVERIFY(printed.ok);
        QCOMPARE(printed.inFile, 2);
        QVERIFY(printed.reported > 3);
    }

    void aFileThatCannotBeWrittenFails()
    {
        QTemporaryDir dir;
        QPrinter printer;
        printer.setOutputFormat(QPrinter::PdfFormat);
        printer.setOutputFileName(dir.filePath(QStringLiteral("no/such/dir/x.pdf")));
        DocumentPrinter p(printer);
        QVERIFY(!p.print(document(1)));
        QVERIFY(p.errorString().contains(QStringLiteral("no/such/dir/x.pdf")));
    }

    void copyDocumentPutsTheShowTextOnTheClipboard()
    {
        const TIRecord r = document(2);
        DocumentCopy::copy(r);
        QCOMPARE(QGuiApplication::clipboard()->text(), TIDocumentText::text(r));
    }

    void exportChoosesTheFormatBySuffixThenByFileType_data()
    {
        QTest::addColumn<QString>("filter");
        QTest::addColumn<QString>("fileName");
        QTest::addColumn<int>("format");
        const QStringList filters = FormExport::nameFilters();
        QCOMPARE(filters.size(), 4);
        QTest::newRow("csv suffix") << filters[0] << "notes.csv" << int(ExportFormat::Csv);
        QTest::newRow("htm suffix") << filters[1] << "notes.HTM" << int(ExportFormat::Html);
        QTest::newRow("no suffix, JSON Lines type") << filters[2] << "notes" << int(ExportFormat::Jsonl);
        QTest::newRow("unknown suffix, TI type") << filters[0] << "notes.txt" << int(ExportFormat::Txt);
        QTest::newRow("nothing known") << QString() << "notes.txt" << -1;
    }
    void exportChoosesTheFormatBySuffixThenByFileType()
    {
        QFETCH(QString, filter);
        QFETCH(QString, fileName);
        QFETCH(int, format);
        const auto chosen = FormExport::formatFor(filter, fileName);
        QCOMPARE(chosen ? int(*chosen) : -1, format);
    }

    void exportsTheCurrentDocumentOrAll()
    {
        FormFixture f;
        f.addRecord(QStringLiteral("TI1001"), QStringLiteral("First"), QStringLiteral("Body one \r\n"));
        f.addRecord(QStringLiteral("TI1002"), QStringLiteral("Second"), QStringLiteral("Body two \r\n"));
        QVERIFY(f.table->moveToRecord(2));
        const QString one = f.path(QStringLiteral("current.asc"));
        QVERIFY(FormExport::run(*f.table, FormExport::Scope::CurrentDocument, ExportFormat::Txt, one).ok());
        QFile file(one);
        QVERIFY(file.open(QIODevice::ReadOnly));
        QCOMPARE(QString::fromUtf8(file.readAll()), TIDocumentText::text(f.table->current()));

        const Status all = FormExport::run(
            *f.table, FormExport::Scope::AllDocuments, ExportFormat::Txt, f.path(QStringLiteral("all.asc")));
        QVERIFY2(all.ok(), qPrintable(all.error()));
        QCOMPARE(QDir(f.path(QStringLiteral("all"))).entryList(QDir::Files),
            QStringList({ QStringLiteral("TI1001.asc"), QStringLiteral("TI1002.asc") }));
        // The form stays on its record.
        QCOMPARE(f.table->currentPosition(), int64_t(2));
    }

    // The menu items reach the same code: File > Export…, File > Print…, Edit > Copy Document.
    void theMenuItemsExportPrintAndCopy()
    {
        FormFixture f;
        f.addRecord(QStringLiteral("TI1001"), QStringLiteral("First"), QStringLiteral("Body one \r\n"));
        f.addRecord(QStringLiteral("TI1002"), QStringLiteral("Second"), QStringLiteral("Body two \r\n"));
        QVERIFY(f.table->moveToRecord(1));
        ViewerForm& form = f.form();
        auto* exportAction = f.object<QAction>("FileExport");
        auto* printAction = f.object<QAction>("FilePrint");
        auto* copyAction = f.object<QAction>("EditCopyDocument");
        QVERIFY(exportAction && printAction && copyAction);
        QVERIFY(exportAction->isEnabled() && printAction->isEnabled() && copyAction->isEnabled());
        QCOMPARE(printAction->shortcut(), QKeySequence(QKeySequence::Print));

        const QString csv = f.path(QStringLiteral("all.csv"));
        form.setSaveChooser([&](const QStringList& filters, QString* chosen, const QString&) {
            *chosen = filters.value(0);
            return csv;
        });
        DialogScript::addAnswer(QStringLiteral("All Documents"));
        exportAction->trigger();
        QFile file(csv);
        QVERIFY(file.open(QIODevice::ReadOnly));
        const QString written = QString::fromUtf8(file.readAll());
        QVERIFY2(written.contains(QStringLiteral("TI1001")) && written.contains(QStringLiteral("TI1002")),
            qPrintable(written));

        const QString pdf = f.path(QStringLiteral("TI1001.pdf"));
        form.setPrinterSetup([&](QPrinter& printer) {
            printer.setOutputFormat(QPrinter::PdfFormat);
            printer.setOutputFileName(pdf);
            return true;
        });
        printAction->trigger();
        QCOMPARE(pdfPages(pdf), 1);

        copyAction->trigger();
        QCOMPARE(QGuiApplication::clipboard()->text(), TIDocumentText::text(f.table->current()));
        QCOMPARE(DialogScript::unanswered(), 0);
    }

    void withNoRecordTheyAreDisabled()
    {
        FormFixture f;
        f.form();
        for (const char* name : { "FileExport", "FilePrint", "EditCopyDocument" })
            QVERIFY2(!f.object<QAction>(name)->isEnabled(), name);
    }
};

QTEST_MAIN(FormPrintTest)
#include "form_print_test.moc"
