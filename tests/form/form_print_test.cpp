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

#include <cmath>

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

// Where a PDF page's drawing starts, in mm from the page's left and top
// edges, and the page's size in points.
struct PdfPlacement {
    QSizeF page;
    double left = -1;
    double top = -1;
};

// The page's drawing, as the first content stream that sets a matrix holds it
// (compressed or not).
PdfPlacement pdfPlacement(const QString& path)
{
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly))
        return {};
    const QByteArray pdf = f.readAll();
    const QRegularExpressionMatch box
        = QRegularExpression(QStringLiteral("/MediaBox \\[0 0 ([\\d.]+) ([\\d.]+)\\]")).match(QString::fromLatin1(pdf));
    const QRegularExpression matrix(QStringLiteral("(?:^|\\n)[\\d.]+ 0 0 -[\\d.]+ ([\\d.]+) ([\\d.]+) cm\\n"));
    QRegularExpressionMatch origin;
    for (qsizetype at = 0; !origin.hasMatch() && (at = pdf.indexOf("stream\n", at)) >= 0;) {
        at += 7;
        const QByteArray data = pdf.mid(at, pdf.indexOf("endstream", at) - at);
        origin = matrix.match(QString::fromLatin1(data));
        if (!origin.hasMatch()) {
            // qUncompress wants the size first; zlib needs no more than a generous guess.
            const QByteArray sized = QByteArray::fromHex("00100000") + data;
            origin = matrix.match(QString::fromLatin1(qUncompress(sized)));
        }
    }
    if (!box.hasMatch() || !origin.hasMatch())
        return {};
    constexpr double mmPerPoint = 25.4 / 72;
    PdfPlacement placed;
    placed.page = QSizeF(box.captured(1).toDouble(), box.captured(2).toDouble());
    placed.left = origin.captured(1).toDouble() * mmPerPoint;
    placed.top = (placed.page.height() - origin.captured(2).toDouble()) * mmPerPoint;
    return placed;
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

    // The printer's page with margins of at least 15 mm: wider ones are kept.
    void printsWithinMarginsOfAtLeast15mm_data()
    {
        QTest::addColumn<double>("given"); // mm; 0: the printer's own
        QTest::addColumn<double>("expected");
        QTest::newRow("the printer's own") << 0.0 << 15.0;
        QTest::newRow("narrower") << 5.0 << 15.0;
        QTest::newRow("wider") << 25.0 << 25.0;
    }
    void printsWithinMarginsOfAtLeast15mm()
    {
        QFETCH(double, given);
        QFETCH(double, expected);
        QTemporaryDir dir;
        const QString path = dir.filePath(QStringLiteral("margins.pdf"));
        QPrinter printer(QPrinter::HighResolution);
        printer.setOutputFormat(QPrinter::PdfFormat);
        printer.setOutputFileName(path);
        printer.setPageSize(QPageSize(QPageSize::A4));
        if (given > 0)
            printer.setPageMargins(QMarginsF(given, given, given, given), QPageLayout::Millimeter);
        else
            QVERIFY(printer.pageLayout().margins(QPageLayout::Millimeter).left() < 15);
        const QPageLayout layout = DocumentPrinter::pageLayoutFor(printer);
        QCOMPARE(layout.pageSize().id(), QPageSize::A4);
        const QMarginsF margins = layout.margins(QPageLayout::Millimeter);
        for (const double m : { margins.left(), margins.top(), margins.right(), margins.bottom() })
            QCOMPARE(m, expected);
        printer.setPageLayout(layout);
        DocumentPrinter p(printer);
        QVERIFY(p.print(document(3)));
        const PdfPlacement placed = pdfPlacement(path);
        QCOMPARE(placed.page, QSizeF(595, 842));
        // The device rounds to its dots, the page box to points: within half a millimetre.
        QVERIFY2(std::abs(placed.left - expected) <= 0.5, qPrintable(QString::number(placed.left)));
        QVERIFY2(std::abs(placed.top - expected) <= 0.5, qPrintable(QString::number(placed.top)));
    }

    // File > Page Setup… sets the page for the prints after it.
    void pageSetupChangesThePageOfLaterPrints()
    {
        FormFixture f;
        f.addRecord(QStringLiteral("TI1001"), QStringLiteral("First"), QStringLiteral("Body one \r\n"));
        QVERIFY(f.table->moveToRecord(1));
        ViewerForm& form = f.form();
        const QString pdf = f.path(QStringLiteral("print.pdf"));
        QMarginsF offered;
        form.setPrinterSetup([&](QPrinter& printer) {
            offered = printer.pageLayout().margins(QPageLayout::Millimeter);
            printer.setOutputFormat(QPrinter::PdfFormat);
            printer.setOutputFileName(pdf);
            return true;
        });
        f.object<QAction>("FilePrint")->trigger();
        QVERIFY2(offered.left() >= 15 && offered.top() >= 15 && offered.right() >= 15 && offered.bottom() >= 15,
            qPrintable(QStringLiteral("%1 %2 %3 %4")
                           .arg(offered.left())
                           .arg(offered.top())
                           .arg(offered.right())
                           .arg(offered.bottom())));
        PdfPlacement placed = pdfPlacement(pdf);
        QVERIFY(placed.left >= 15 - 0.5 && placed.top >= 15 - 0.5);

        form.setPageSetup([&](QPrinter& printer) {
            printer.setPageSize(QPageSize(QPageSize::A5));
            printer.setPageMargins(QMarginsF(20, 22, 20, 22), QPageLayout::Millimeter);
            return true;
        });
        f.object<QAction>("FilePageSetup")->trigger();
        f.object<QAction>("FilePrint")->trigger();
        placed = pdfPlacement(pdf);
        QCOMPARE(placed.page, QSizeF(420, 595));
        QVERIFY2(std::abs(placed.left - 20) <= 0.5, qPrintable(QString::number(placed.left)));
        QVERIFY2(std::abs(placed.top - 22) <= 0.5, qPrintable(QString::number(placed.top)));
        // A cancelled page setup changes nothing.
        form.setPageSetup([&](QPrinter& printer) {
            printer.setPageSize(QPageSize(QPageSize::Letter));
            return false;
        });
        f.object<QAction>("FilePageSetup")->trigger();
        f.object<QAction>("FilePrint")->trigger();
        QCOMPARE(pdfPlacement(pdf).page, QSizeF(420, 595));
        DocumentPrinter::forgetChosenPageLayout();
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
        // The memos' CR/LF become LF, as text is pasted here.
        QVERIFY(r.TIAudience.contains(u'\r'));
        QVERIFY(!QGuiApplication::clipboard()->text().contains(u'\r'));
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

    void exportSuggestsTheNameOfWhatIsExported_data()
    {
        QTest::addColumn<bool>("current");
        QTest::addColumn<int>("filter");
        QTest::addColumn<QString>("suggested");
        QTest::newRow("current, TI document") << true << 0 << "TI1234.asc";
        QTest::newRow("current, HTML") << true << 3 << "TI1234.html";
        QTest::newRow("all, TI documents") << false << 0 << "TI documents.asc";
        QTest::newRow("all, CSV") << false << 1 << "TI documents.csv";
        QTest::newRow("all, JSON Lines") << false << 2 << "TI documents.jsonl";
    }
    void exportSuggestsTheNameOfWhatIsExported()
    {
        QFETCH(bool, current);
        QFETCH(int, filter);
        QFETCH(QString, suggested);
        const auto scope = current ? FormExport::Scope::CurrentDocument : FormExport::Scope::AllDocuments;
        QCOMPARE(
            FormExport::suggestedName(scope, QStringLiteral("TI1234"), FormExport::nameFilters()[filter]), suggested);
    }

    void exportAddsTheExtensionLeftOut_data()
    {
        QTest::addColumn<QString>("typed");
        QTest::addColumn<int>("filter"); // -1: none known
        QTest::addColumn<QString>("written");
        QTest::newRow("none, HTML") << "/tmp/x/all" << 3 << "/tmp/x/all.html";
        QTest::newRow("none, TI documents") << "TI documents" << 0 << "TI documents.asc";
        QTest::newRow("a dot typed") << "all." << 1 << "all.csv";
        QTest::newRow("the type's") << "all.htm" << 3 << "all.htm";
        QTest::newRow("the type's, in capitals") << "ALL.HTML" << 3 << "ALL.HTML";
        // The extension names the format, whatever the type chosen.
        QTest::newRow("another type's") << "all.csv" << 3 << "all.csv";
        QTest::newRow("no type's") << "notes.txt" << 3 << "notes.txt.html";
        QTest::newRow("a version") << "v1.2" << 2 << "v1.2.jsonl";
        QTest::newRow("a folder") << "/tmp/x/.." << 3 << "/tmp/x/..";
        QTest::newRow("no type known") << "all" << -1 << "all";
    }
    void exportAddsTheExtensionLeftOut()
    {
        QFETCH(QString, typed);
        QFETCH(int, filter);
        QFETCH(QString, written);
        QCOMPARE(FormExport::withExtension(typed, FormExport::nameFilters().value(filter)), written);
    }

    // File > Export… as the user sees it: a name offered, the extension added,
    // and a file of that name not replaced without asking.
    void exportFromTheMenuSuggestsAndAddsTheExtension()
    {
        FormFixture f;
        f.addRecord(QStringLiteral("TI1001"), QStringLiteral("First"), QStringLiteral("Body one \r\n"));
        f.addRecord(QStringLiteral("TI1002"), QStringLiteral("Second"), QStringLiteral("Body two \r\n"));
        QVERIFY(f.table->moveToRecord(1));
        ViewerForm& form = f.form();
        QString offered, typed;
        const QString html = FormExport::nameFilters()[3];
        form.setSaveChooser([&](const QStringList&, QString* chosen, const QString& suggested) {
            offered = suggested;
            *chosen = html;
            return typed;
        });
        auto exportAll = [&](const QStringList& answers) {
            DialogScript::start(QStringList { QStringLiteral("All Documents") } + answers);
            f.object<QAction>("FileExport")->trigger();
        };
        auto contents = [](const QString& path) {
            QFile file(path);
            return file.open(QIODevice::ReadOnly) ? QString::fromUtf8(file.readAll()) : QString();
        };

        typed = f.path(QStringLiteral("all"));
        exportAll({});
        QCOMPARE(offered, QStringLiteral("TI documents.asc"));
        QVERIFY(!QFileInfo::exists(typed));
        QVERIFY(contents(f.path(QStringLiteral("all.html"))).contains(QStringLiteral("TI1002")));

        // The type chosen last is offered again, with the current document's name.
        DialogScript::start({ QStringLiteral("Current Document") });
        typed = f.path(QStringLiteral("one"));
        f.object<QAction>("FileExport")->trigger();
        QCOMPARE(offered, QStringLiteral("TI1001.html"));
        QVERIFY(contents(f.path(QStringLiteral("one.html"))).contains(QStringLiteral("TI1001")));

        // The dialog asked about "all"; "all.html" is asked about here.
        f.writeRaw(QStringLiteral("all.html"), "kept");
        typed = f.path(QStringLiteral("all"));
        exportAll({ QStringLiteral("No") });
        QCOMPARE(DialogScript::shown().size(), 2);
        QCOMPARE(
            DialogScript::shown().last().text, QStringLiteral("all.html already exists.\nDo you want to replace it?"));
        QCOMPARE(contents(f.path(QStringLiteral("all.html"))), QStringLiteral("kept"));
        exportAll({ QStringLiteral("Yes") });
        QVERIFY(contents(f.path(QStringLiteral("all.html"))).contains(QStringLiteral("TI1002")));
        QCOMPARE(DialogScript::unanswered(), 0);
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
