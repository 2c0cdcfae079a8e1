#include "form/DocumentsModel.h"
#include "form/DocumentsPanel.h"
#include "form/FindHitDelegate.h"
#include "form/FindSource.h"
#include "form/ImportRunner.h"
#include "form/SearchFindSource.h"
#include "search/SearchIndex.h"
#include "search/internal/Sqlite.h"
#include "tests/form/FormActions.h"
#include "tests/form/FormFixture.h"

#include <QAction>
#include <QApplication>
#include <QClipboard>
#include <QComboBox>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QMainWindow>
#include <QMenu>
#include <QPlainTextEdit>
#include <QScrollBar>
#include <QTableView>
#include <QTemporaryDir>

#include <atomic>
#include <chrono>
#include <thread>

namespace {

// Stands in for the search library: finds records whose body holds every
// word, among the first indexed() records only, as an index still being built.
class FakeFindSource : public FindSource {
public:
    struct Doc {
        QString name, title, body;
    };
    QList<Doc> docs;
    int64_t indexed = 0;
    QStringList asked;

    Result<FindAnswer> query(const QString& text, int limit, const Within& within) override
    {
        asked << text;
        if (text.count(u'"') % 2)
            return fail(QStringLiteral("A quote is not closed."));
        FindAnswer answer;
        answer.terms = text.split(u' ', Qt::SkipEmptyParts);
        for (int64_t i = 0; i < std::min<int64_t>(indexed, docs.size()); ++i) {
            const Doc& d = docs.at(qsizetype(i));
            const bool all = std::all_of(answer.terms.begin(), answer.terms.end(),
                [&d](const QString& t) { return d.body.contains(t, Qt::CaseInsensitive); });
            if (!all || (within && !within(i + 1)) || ++answer.total > limit)
                continue;
            FindHit hit { i + 1, d.name, d.title, d.body.left(60), {} };
            for (const QString& t : answer.terms)
                if (const qsizetype at = hit.snippet.indexOf(t, 0, Qt::CaseInsensitive); at >= 0)
                    hit.marks.append({ at, t.size() });
            answer.hits.push_back(hit);
        }
        return answer;
    }
    FindProgress progress() const override { return { indexed, int64_t(docs.size()) }; }
    void setChanged(std::function<void()> changed) override { m_changed = std::move(changed); }
    void indexTo(int64_t n)
    {
        indexed = n;
        if (m_changed)
            m_changed();
    }

private:
    std::function<void()> m_changed;
};

TIRecord doc(const char* name, const char* title, const char* product, const char* version, const char* os, QDate date,
    const char* pages, const char* body = "")
{
    TIRecord r;
    r.TIName = QString::fromUtf8(name);
    r.TITitle = QString::fromUtf8(title);
    r.TIProduct = QString::fromUtf8(product);
    r.TIVersion = QString::fromUtf8(version);
    r.TIOS = QString::fromUtf8(os);
    r.TIDate = date;
    r.TIPages = QString::fromUtf8(pages);
    r.TIText = QString::fromUtf8(body);
    return r;
}

// Six records whose every column orders them differently, blanks among them.
QList<TIRecord> sixRecords()
{
    return {
        doc("TI100", "printing labels", "Widget Studio", "2.0", "Win 3.1", QDate(1994, 3, 3), "2",
            "Printing labels on a network printer."),
        doc("TI9", "Network install", "Report Writer", "1.1", "DOS", QDate(1993, 12, 1), "10",
            "Network install of the runtime."),
        doc("TI20", "Bands", "Widget Studio", "", "Win 3.1", QDate(), "1", "Printing reports with grouped bands."),
        doc("TI1000", "café setup", "", "1.0", "OS/2", QDate(1995, 1, 20), "", "Résumé of the café printing setup."),
        doc("TI2", "Zebra tables", "Report Writer", "3.0", "Win 3.1", QDate(1994, 3, 3), "3", "Zebra stripes."),
        doc("TI10", "Alpha", "Widget Studio", "2.1", "DOS", QDate(), "2", "Alpha blending network."),
    };
}

} // namespace

// The Documents panel: the dock, its search field, the list and its filters.
class FormDocumentsTest : public QObject {
    Q_OBJECT

    struct Setup {
        FormFixture f;
        FakeFindSource source;
        explicit Setup(const QList<TIRecord>& records = sixRecords())
        {
            for (const TIRecord& r : records) {
                f.addRecord(r);
                source.docs.append({ r.TIName, r.TITitle, r.TIText });
            }
            source.indexed = source.docs.size();
            QVERIFY(f.table->home());
            f.form().setFindSource(&source);
        }
        ~Setup() { f.form().setFindSource(nullptr); }
        DocumentsPanel* panel() { return f.form().documentsPanel(); }
        void open()
        {
            f.form().find();
            QTRY_VERIFY(panel()->isLoaded());
        }
        QLineEdit* query() { return panel()->field(); }
        QTableView* list() { return panel()->list(); }
        DocumentsModel* model() { return panel()->model(); }
        QString status() { return panel()->findChild<QLabel*>(QStringLiteral("DocumentsStatus"))->text(); }
        QString shownName() { return f.object<QLineEdit>("TIName")->text(); }
        QStringList names()
        {
            QStringList n;
            for (int row = 0; row < model()->rowCount(); ++row)
                n << model()->nameAt(row);
            return n;
        }
        int currentRow() { return list()->currentIndex().row(); }
        QString currentName() { return model()->nameAt(currentRow()); }
        void clickRow(int row, Qt::KeyboardModifiers modifiers = {})
        {
            list()->scrollTo(model()->index(row, DocumentsModel::NameColumn));
            const QRect r = list()->visualRect(model()->index(row, DocumentsModel::NameColumn));
            QTest::mouseClick(list()->viewport(), Qt::LeftButton, modifiers, r.center());
        }
        QComboBox* filter(const char* name) { return panel()->findChild<QComboBox*>(QLatin1String(name)); }
        QStringList items(QComboBox* box)
        {
            QStringList texts;
            for (int i = 0; i < box->count(); ++i)
                texts << box->itemText(i);
            return texts;
        }
        void choose(QComboBox* box, const QString& text)
        {
            const int i = box->findText(text);
            QVERIFY2(i >= 0, qPrintable(text));
            box->setCurrentIndex(i);
            emit box->activated(i);
        }
    };

    static QStringList marked(QPlainTextEdit* memo)
    {
        QStringList words;
        for (const QTextEdit::ExtraSelection& s : memo->extraSelections())
            words << s.cursor.selectedText();
        return words;
    }

private slots:
    void init() { QLocale::setDefault(QLocale(QLocale::English, QLocale::UnitedStates)); }
    void cleanup() { QLocale::setDefault(QLocale::system()); }

    // Left by default, hidden and shown by View > Documents (F9), moved to the
    // right, and found as it was left when the form opens again.
    void docksHidesAndMoves()
    {
        FormFixture f;
        f.addRecord(QStringLiteral("TI1001"), QStringLiteral("One"));
        ViewerForm& form = f.form();
        DocumentsPanel* panel = form.documentsPanel();
        QCOMPARE(form.dockWidgetArea(panel), Qt::LeftDockWidgetArea);
        QVERIFY(!panel->isFloating());
        // The test screen (800 pixels) has no room beside the page: hidden at first.
        QVERIFY(!panel->isVisible());
        auto* view = f.object<QAction>("ViewDocuments");
        QVERIFY(view);
        QCOMPARE(view->shortcut(), QKeySequence(Qt::Key_F9));
        QTest::keyClick(&form, Qt::Key_F9);
        QTRY_VERIFY(panel->isVisible());
        QVERIFY(view->isChecked());
        QTRY_VERIFY(panel->isLoaded());
        // The page lies right of the panel.
        QVERIFY(panel->geometry().right() < f.object<QWidget>("PageView")->geometry().left());
        form.addDockWidget(Qt::RightDockWidgetArea, panel);
        QCOMPARE(form.dockWidgetArea(panel), Qt::RightDockWidgetArea);
        QTRY_VERIFY(panel->geometry().left() > f.object<QWidget>("PageView")->geometry().right());
        QVERIFY(form.close());

        ViewerForm again(*f.table, f.dir());
        again.show();
        QVERIFY(QTest::qWaitForWindowExposed(&again));
        QCOMPARE(again.dockWidgetArea(again.documentsPanel()), Qt::RightDockWidgetArea);
        QVERIFY(again.documentsPanel()->isVisible());
        QTest::keyClick(&again, Qt::Key_F9);
        QTRY_VERIFY(!again.documentsPanel()->isVisible());
        QVERIFY(again.close());
        ViewerForm third(*f.table, f.dir());
        third.show();
        QVERIFY(QTest::qWaitForWindowExposed(&third));
        QVERIFY(!third.documentsPanel()->isVisible());
    }

    // At the first start the panel shows when the screen has room for it beside the page at 100%.
    void shownAtFirstStartWhereThereIsRoom_data()
    {
        QTest::addColumn<int>("width");
        QTest::addColumn<bool>("shown");
        QTest::newRow("800") << 800 << false;
        QTest::newRow("1280") << 1280 << true;
        QTest::newRow("1920") << 1920 << true;
    }
    void shownAtFirstStartWhereThereIsRoom()
    {
        QFETCH(int, width);
        QFETCH(bool, shown);
        FormFixture f;
        ViewerForm form(*f.table, f.dir(), FormScreen { 96, 96, QRect(0, 0, width, 1000) });
        form.show();
        QVERIFY(QTest::qWaitForWindowExposed(&form));
        QCOMPARE(form.documentsPanel()->isVisible(), shown);
        QCOMPARE(form.zoom(), 1.0);
    }

    // Ctrl+F focuses the field; Up and Down move the list while it keeps the
    // focus; Enter shows the chosen document with its words marked; Esc goes back to the page.
    void searchFieldKeys()
    {
        Setup s;
        QTest::keyClick(&s.f.form(), Qt::Key_F, Qt::ControlModifier);
        QVERIFY(s.panel()->isVisible());
        QTRY_VERIFY(s.query()->hasFocus());
        QTest::keyClicks(s.query(), QStringLiteral("printing"));
        QVERIFY(s.source.asked.isEmpty()); // not at every key
        QTRY_COMPARE(s.model()->rowCount(), 3);
        QCOMPARE(s.source.asked, QStringList { QStringLiteral("printing") });
        QCOMPARE(s.status(), QStringLiteral("3 documents match"));
        QCOMPARE(
            s.names(), (QStringList { QStringLiteral("TI100"), QStringLiteral("TI20"), QStringLiteral("TI1000") }));
        QCOMPARE(s.currentRow(), 0);
        QTest::keyClick(s.query(), Qt::Key_Down);
        QTest::keyClick(s.query(), Qt::Key_Down);
        QTest::keyClick(s.query(), Qt::Key_Down); // the last stays
        QCOMPARE(s.currentName(), QStringLiteral("TI1000"));
        QTest::keyClick(s.query(), Qt::Key_Up);
        QCOMPARE(s.currentName(), QStringLiteral("TI20"));
        QVERIFY(s.query()->hasFocus());
        QCOMPARE(s.query()->text(), QStringLiteral("printing"));
        QCOMPARE(s.f.table->currentPosition(), int64_t(1)); // moving the list shows nothing yet
        QTest::keyClick(s.query(), Qt::Key_Return);
        QCOMPARE(s.f.table->currentPosition(), int64_t(3));
        QTRY_COMPARE(s.shownName(), QStringLiteral("TI20"));
        QCOMPARE(marked(s.f.object<QPlainTextEdit>("TIText")), QStringList { QStringLiteral("Printing") });
        QVERIFY(s.query()->hasFocus());
        QTest::keyClick(s.query(), Qt::Key_Escape);
        QWidget* focus = QApplication::focusWidget();
        QVERIFY(focus);
        QVERIFY(s.f.object<QWidget>("Pages")->isAncestorOf(focus));
        // The page's own keys go on from the record shown; the row follows.
        QTest::keyClick(focus, Qt::Key_PageDown);
        QCOMPARE(s.f.table->currentPosition(), int64_t(4));
        QTRY_COMPARE(s.currentName(), QStringLiteral("TI1000"));
        // F3 goes through the list from the row shown.
        QTest::keyClick(&s.f.form(), Qt::Key_F3, Qt::ShiftModifier);
        QCOMPARE(s.f.table->currentPosition(), int64_t(3));
    }

    // Names sort by their number, dates as dates, pages as numbers; blanks go last either way.
    void sortsByEachColumn_data()
    {
        QTest::addColumn<int>("column");
        QTest::addColumn<int>("order");
        QTest::addColumn<QString>("expected");
        auto row = [](const char* tag, int column, Qt::SortOrder order, const char* names) {
            QTest::newRow(tag) << column << int(order) << QString::fromLatin1(names);
        };
        using M = DocumentsModel;
        row("table order", -1, Qt::AscendingOrder, "TI100 TI9 TI20 TI1000 TI2 TI10");
        row("name up", M::NameColumn, Qt::AscendingOrder, "TI2 TI9 TI10 TI20 TI100 TI1000");
        row("name down", M::NameColumn, Qt::DescendingOrder, "TI1000 TI100 TI20 TI10 TI9 TI2");
        row("title up", M::TitleColumn, Qt::AscendingOrder, "TI10 TI20 TI1000 TI9 TI100 TI2");
        row("title down", M::TitleColumn, Qt::DescendingOrder, "TI2 TI100 TI9 TI1000 TI20 TI10");
        row("product up", M::ProductColumn, Qt::AscendingOrder, "TI9 TI2 TI100 TI20 TI10 TI1000");
        row("product down", M::ProductColumn, Qt::DescendingOrder, "TI100 TI20 TI10 TI9 TI2 TI1000");
        row("version up", M::VersionColumn, Qt::AscendingOrder, "TI1000 TI9 TI100 TI10 TI2 TI20");
        row("version down", M::VersionColumn, Qt::DescendingOrder, "TI2 TI10 TI100 TI9 TI1000 TI20");
        row("os up", M::OSColumn, Qt::AscendingOrder, "TI9 TI10 TI1000 TI100 TI20 TI2");
        row("date up", M::DateColumn, Qt::AscendingOrder, "TI9 TI100 TI2 TI1000 TI20 TI10");
        row("date down", M::DateColumn, Qt::DescendingOrder, "TI1000 TI100 TI2 TI9 TI20 TI10");
        row("pages up", M::PagesColumn, Qt::AscendingOrder, "TI20 TI100 TI10 TI2 TI9 TI1000");
        row("pages down", M::PagesColumn, Qt::DescendingOrder, "TI9 TI2 TI100 TI10 TI20 TI1000");
    }
    void sortsByEachColumn()
    {
        QFETCH(int, column);
        QFETCH(int, order);
        QFETCH(QString, expected);
        Setup s;
        s.open();
        QHeaderView* header = s.list()->horizontalHeader();
        // By a click on the header, as the user sorts; the indicator says which way.
        if (column >= 0) {
            const QPoint at(header->sectionViewportPosition(column) + header->sectionSize(column) / 2, 4);
            QTest::mouseClick(header->viewport(), Qt::LeftButton, {}, at);
            if (Qt::SortOrder(order) != header->sortIndicatorOrder())
                QTest::mouseClick(header->viewport(), Qt::LeftButton, {}, at);
            QCOMPARE(header->sortIndicatorSection(), column);
            QCOMPARE(int(header->sortIndicatorOrder()), order);
        }
        QCOMPARE(s.names().join(u' '), expected);
        // The row of the record shown stays its row.
        QCOMPARE(s.currentName(), QStringLiteral("TI100"));
        // The hits sort the same way; the ranking is theirs until a header is clicked.
        s.query()->setText(QStringLiteral("network"));
        s.panel()->query();
        QStringList hits;
        for (const QString& n : expected.split(u' ')) {
            if (n == u"TI100" || n == u"TI9" || n == u"TI10")
                hits << n;
        }
        QCOMPARE(s.names(), hits);
    }

    void sortingIsClearedByAThirdClick()
    {
        Setup s;
        s.open();
        QHeaderView* header = s.list()->horizontalHeader();
        const QPoint at(header->sectionViewportPosition(0) + 5, 4);
        for (int i = 0; i < 3; ++i)
            QTest::mouseClick(header->viewport(), Qt::LeftButton, {}, at);
        QCOMPARE(header->sortIndicatorSection(), -1);
        QCOMPARE(s.names().join(u' '), QStringLiteral("TI100 TI9 TI20 TI1000 TI2 TI10"));
    }

    // Columns hidden and moved are so at the next start, sorting not.
    void columnsAreRemembered()
    {
        Setup s;
        s.open();
        QHeaderView* header = s.list()->horizontalHeader();
        header->setSectionHidden(DocumentsModel::VersionColumn, true);
        header->moveSection(header->visualIndex(DocumentsModel::DateColumn), 0);
        s.list()->sortByColumn(DocumentsModel::TitleColumn, Qt::AscendingOrder);
        QVERIFY(s.f.form().close());
        ViewerForm again(*s.f.table, s.f.dir());
        again.show();
        QVERIFY(QTest::qWaitForWindowExposed(&again));
        QHeaderView* restored = again.documentsPanel()->list()->horizontalHeader();
        QVERIFY(restored->isSectionHidden(DocumentsModel::VersionColumn));
        QVERIFY(!restored->isSectionHidden(DocumentsModel::TitleColumn));
        QCOMPARE(restored->logicalIndex(0), int(DocumentsModel::DateColumn));
        QCOMPARE(restored->sortIndicatorSection(), -1);
    }

    // Each filter lists its values with their counts; they narrow the list together and with a query.
    void filtersWithCounts()
    {
        Setup s;
        s.open();
        QComboBox* product = s.filter("ProductFilter");
        QComboBox* os = s.filter("OSFilter");
        QCOMPARE(s.items(product),
            (QStringList { QStringLiteral("All products"), QStringLiteral("(blank) (1)"),
                QStringLiteral("Report Writer (2)"), QStringLiteral("Widget Studio (3)") }));
        QCOMPARE(s.items(os),
            (QStringList { QStringLiteral("All OS"), QStringLiteral("DOS (2)"), QStringLiteral("OS/2 (1)"),
                QStringLiteral("Win 3.1 (3)") }));
        QCOMPARE(s.status(), QStringLiteral("6 documents"));
        s.choose(product, QStringLiteral("Widget Studio (3)"));
        QCOMPARE(s.names().join(u' '), QStringLiteral("TI100 TI20 TI10"));
        QCOMPARE(s.status(), QStringLiteral("3 of 6 documents"));
        s.choose(os, QStringLiteral("Win 3.1 (3)"));
        QCOMPARE(s.names().join(u' '), QStringLiteral("TI100 TI20"));
        // With a query: the hits among those, counted among those.
        s.query()->setText(QStringLiteral("printing"));
        s.panel()->query();
        QCOMPARE(s.names().join(u' '), QStringLiteral("TI100 TI20"));
        QCOMPARE(s.status(), QStringLiteral("2 documents match"));
        s.choose(os, QStringLiteral("DOS (2)"));
        QCOMPARE(s.model()->rowCount(), 0);
        QCOMPARE(s.status(), QStringLiteral("0 documents match"));
        s.choose(product, QStringLiteral("(blank) (1)"));
        s.choose(os, QStringLiteral("All OS"));
        QCOMPARE(s.names().join(u' '), QStringLiteral("TI1000"));
        s.query()->clear();
        s.panel()->query();
        s.choose(product, QStringLiteral("All products"));
        QCOMPARE(s.model()->rowCount(), 6);
    }

    // The current row is the record shown, however it was reached; a row chosen is shown.
    void rowFollowsRecordAndRecordFollowsRow()
    {
        Setup s;
        s.open();
        s.list()->sortByColumn(DocumentsModel::NameColumn, Qt::AscendingOrder);
        QCOMPARE(s.currentName(), QStringLiteral("TI100"));
        QTest::keyClick(&s.f.form(), Qt::Key_PageDown);
        QTRY_COMPARE(s.currentName(), QStringLiteral("TI9"));
        QVERIFY(chooseTitle(s.f.object<TitleList>("TiTitleList"), 4));
        QTRY_COMPARE(s.currentName(), QStringLiteral("TI2"));
        DialogScript::start({ QStringLiteral("1000"), QStringLiteral("OK") });
        s.f.form().goToTI();
        QTRY_COMPARE(s.currentName(), QStringLiteral("TI1000"));
        // A record the filters leave out has no row.
        s.choose(s.filter("ProductFilter"), QStringLiteral("Report Writer (2)"));
        QCOMPARE(s.currentRow(), -1);
        s.choose(s.filter("ProductFilter"), QStringLiteral("All products"));
        QCOMPARE(s.currentName(), QStringLiteral("TI1000"));

        s.clickRow(0);
        QCOMPARE(s.f.table->currentPosition(), int64_t(5)); // TI2
        QTRY_COMPARE(s.shownName(), QStringLiteral("TI2"));
        QTest::keyClick(s.list(), Qt::Key_Down);
        QCOMPARE(s.f.table->currentPosition(), int64_t(2)); // TI9
        QTest::keyClick(s.list(), Qt::Key_Down);
        QCOMPARE(s.f.table->currentPosition(), int64_t(6)); // TI10
        QCOMPARE(DialogScript::unanswered(), 0);
    }

    // During an import the list shows the records as they arrive and keeps its selection.
    void anImportAddsRowsAndKeepsTheSelection()
    {
        Setup s({ doc("TI1", "First", "Widget Studio", "1.0", "DOS", QDate(1994, 1, 1), "1") });
        s.f.addRecord(QStringLiteral("TI2"), QStringLiteral("Second"));
        s.f.form().refresh();
        s.open();
        QCOMPARE(s.model()->rowCount(), 2);
        s.clickRow(1);
        QCOMPARE(s.currentName(), QStringLiteral("TI2"));
        for (int n = 1001; n <= 1003; ++n)
            s.f.writeDoc(
                QStringLiteral("ti%1.asc").arg(n), n, QStringLiteral("Imported %1").arg(n), QStringLiteral("Body."));
        std::atomic<bool> reached = false;
        std::atomic<bool> released = false;
        s.f.form().importRunner().setBeforeFile([&](qint64 file) {
            if (file != 3)
                return;
            reached = true;
            while (!released)
                std::this_thread::sleep_for(std::chrono::milliseconds(1));
        });
        DialogScript::start(
            { s.f.path(QStringLiteral("ti*.asc")), QStringLiteral("No"), QStringLiteral("No"), QStringLiteral("OK") });
        s.f.form().importTIs();
        QTRY_VERIFY(reached);
        // Every record stored so far is listed, in table order, not a sample of them.
        QTRY_COMPARE(s.names().join(u' '), QStringLiteral("TI1 TI2 TI1001 TI1002"));
        QCOMPARE(s.items(s.filter("ProductFilter")),
            (QStringList { QStringLiteral("All products"), QStringLiteral("Widget Studio (4)") }));
        QVERIFY(!s.query()->isEnabled());
        QCOMPARE(s.currentName(), QStringLiteral("TI2"));
        QCOMPARE(s.panel()->selectedPositions(), std::vector<int64_t> { 2 });
        released = true;
        QVERIFY(s.f.waitForImport());
        QTRY_COMPARE(s.model()->rowCount(), 5);
        QCOMPARE(s.names().join(u' '), QStringLiteral("TI1 TI2 TI1001 TI1002 TI1003"));
        QVERIFY(s.query()->isEnabled());
        QCOMPARE(s.status(), QStringLiteral("5 documents"));
        QCOMPARE(s.items(s.filter("ProductFilter")),
            (QStringList { QStringLiteral("All products"), QStringLiteral("Widget Studio (5)") }));
        // Afterwards the row is the record the run left shown.
        QTRY_COMPARE(s.currentName(), s.f.table->current().TIName);
        QCOMPARE(DialogScript::unanswered(), 0);
    }

    // Export… and Copy act on the rows selected with Ctrl and Shift.
    void selectionExportAndCopy()
    {
        Setup s;
        s.open();
        s.clickRow(1);
        s.clickRow(3, Qt::ControlModifier);
        s.clickRow(5, Qt::ControlModifier);
        QCOMPARE(s.panel()->selectedPositions(), (std::vector<int64_t> { 2, 4, 6 }));
        const QString path = s.f.path(QStringLiteral("chosen.csv"));
        QString suggested;
        s.f.form().setSaveChooser([&](const QStringList& filters, QString* filter, const QString& name) {
            suggested = name;
            *filter = filters.value(1); // CSV
            return path;
        });
        s.f.form().exportSelection();
        QCOMPARE(suggested, QStringLiteral("TI documents.asc"));
        QFile csv(path);
        QVERIFY(csv.open(QIODevice::ReadOnly));
        const QStringList lines = QString::fromUtf8(csv.readAll()).split(u'\n', Qt::SkipEmptyParts);
        QCOMPARE(lines.size(), 4); // the header and three records
        QVERIFY(lines[1].contains(u"TI9"));
        QVERIFY(lines[2].contains(u"TI1000"));
        QVERIFY(lines[3].contains(u"TI10"));

        s.f.form().copySelection();
        const QString copied = QGuiApplication::clipboard()->text();
        for (const char* title : { "Network install", "café setup", "Alpha" })
            QVERIFY2(copied.contains(QString::fromUtf8(title)), title);
        QVERIFY(!copied.contains(u"Zebra"));

        // Shift extends from the current row; one row exports as its own document.
        s.clickRow(0);
        s.clickRow(2, Qt::ShiftModifier);
        QCOMPARE(s.panel()->selectedPositions(), (std::vector<int64_t> { 1, 2, 3 }));
        s.clickRow(4);
        const QString one = s.f.path(QStringLiteral("one.asc"));
        s.f.form().setSaveChooser([&](const QStringList& filters, QString* filter, const QString& name) {
            suggested = name;
            *filter = filters.value(0);
            return one;
        });
        s.f.form().exportSelection();
        QCOMPARE(suggested, QStringLiteral("TI2.csv")); // the file type chosen last
        QVERIFY(QFileInfo(one).isFile());
    }

    // The context menu offers Copy Document, Export… and Print…, never Delete.
    void contextMenuOffersNoDelete()
    {
        Setup s;
        s.open();
        QStringList offered;
        QTimer::singleShot(50, [&] {
            auto* menu = qobject_cast<QMenu*>(QApplication::activePopupWidget());
            if (!menu)
                return;
            for (QAction* a : menu->actions())
                offered << a->objectName();
            menu->close();
        });
        const QRect r = s.list()->visualRect(s.model()->index(2, 0));
        emit s.list()->customContextMenuRequested(r.center());
        QCOMPARE(offered,
            (QStringList { QStringLiteral("DocumentsCopy"), QStringLiteral("DocumentsExport"),
                QStringLiteral("DocumentsPrint") }));
    }

    // While the index grows the panel says how far it is and answers from it.
    void answersWhileIndexing()
    {
        Setup s;
        s.source.indexed = 1;
        s.source.docs.append({ QStringLiteral("TI9999"), QStringLiteral("Not in the table"), QStringLiteral("x") });
        for (int i = 0; i < 9993; ++i)
            s.source.docs.append(s.source.docs.last());
        s.open();
        s.query()->setText(QStringLiteral("printing"));
        s.panel()->query();
        QCOMPARE(s.model()->rowCount(), 1);
        QCOMPARE(s.status(), QStringLiteral("Indexing 1 of 10,000 · 1 document matches"));
        s.source.indexTo(3);
        QTRY_COMPARE(s.model()->rowCount(), 2);
        QCOMPARE(s.status(), QStringLiteral("Indexing 3 of 10,000 · 2 documents match"));
        s.source.indexTo(10000);
        QTRY_COMPARE(s.status(), QStringLiteral("3 documents match"));
    }

    // The count is of every match; the list shows the best page and grows as it is scrolled to its end.
    void manyMatchesShowAPageAndLoadMoreOnScrolling()
    {
        QList<TIRecord> records;
        for (int i = 0; i < 450; ++i)
            records << doc("", "", "Widget Studio", "1.0", "DOS", QDate(1994, 1, 1), "1", "A walrus note.");
        for (int i = 0; i < 450; ++i) {
            records[i].TIName = QStringLiteral("TI%1").arg(5000 + i);
            records[i].TITitle = QStringLiteral("Walrus %1").arg(i);
        }
        Setup s(records);
        s.open();
        s.query()->setText(QStringLiteral("walrus"));
        s.panel()->query();
        QCOMPARE(s.model()->rowCount(), 200);
        QCOMPARE(s.status(), QStringLiteral("450 documents match; best 200 shown"));
        // The snippet is under the title, its words marked.
        const QModelIndex title = s.model()->index(0, DocumentsModel::TitleColumn);
        QCOMPARE(title.data(FindHitDelegate::SnippetRole).toString(), QStringLiteral("A walrus note."));
        QCOMPARE(title.data(FindHitDelegate::MarksRole).toList(), QVariantList { QPoint(2, 6) });
        QVERIFY(s.list()->rowHeight(0) >= 2 * s.list()->fontMetrics().lineSpacing());
        s.list()->selectionModel()->setCurrentIndex(s.model()->index(3, 0), QItemSelectionModel::ClearAndSelect);
        QScrollBar* bar = s.list()->verticalScrollBar();
        QTRY_VERIFY(bar->maximum() > 0);
        bar->setValue(bar->maximum());
        QCOMPARE(s.model()->rowCount(), 400);
        QCOMPARE(s.currentRow(), 3);
        QCOMPARE(s.model()->nameAt(399), QStringLiteral("TI5399"));
        QCOMPARE(s.status(), QStringLiteral("450 documents match; best 400 shown"));
        QTRY_VERIFY(bar->value() < bar->maximum());
        bar->setValue(bar->maximum());
        QCOMPARE(s.model()->rowCount(), 450);
        QCOMPARE(s.status(), QStringLiteral("450 documents match"));
    }

    void aQueryThatFailsSaysWhy()
    {
        Setup s;
        s.open();
        QTest::keyClicks(s.query(), QStringLiteral("\"printing"));
        s.panel()->query();
        QCOMPARE(s.model()->rowCount(), 0);
        QCOMPARE(s.status(), QStringLiteral("A quote is not closed."));
        QTest::keyClick(s.query(), Qt::Key_Return);
        QCOMPARE(s.f.table->currentPosition(), int64_t(1));
    }

    // Words are marked whatever their case and accents, whole or by their start.
    void marksIgnoreCaseAndAccents()
    {
        Setup s;
        s.f.form().showFound({ 4, QStringLiteral("TI1000"), {}, {}, {} },
            { QStringLiteral("resume"), QStringLiteral("CAFE"), QStringLiteral("print*"), QStringLiteral("set") });
        QTRY_COMPARE(s.shownName(), QStringLiteral("TI1000"));
        QCOMPARE(marked(s.f.object<QPlainTextEdit>("TIText")),
            (QStringList { QStringLiteral("Résumé"), QStringLiteral("café"), QStringLiteral("printing") }));
    }

    // The form's own source: the full-text index of the table, within the records the filters leave.
    void theIndexFindsWhatTheTableHolds()
    {
        FormFixture f;
        for (const TIRecord& r : sixRecords())
            f.addRecord(r);
        QTemporaryDir cache;
        SearchFindSource source(f.table->path(), cache.path());
        source.waitUntilIdle();
        QVERIFY(source.progress().complete());
        f.form().setFindSource(&source);
        // Taken back before the source goes, whatever the test's end.
        const std::unique_ptr<ViewerForm, void (*)(ViewerForm*)> detach(
            &f.form(), [](ViewerForm* form) { form->setFindSource(nullptr); });
        f.form().find();
        DocumentsPanel* panel = f.form().documentsPanel();
        QTRY_VERIFY(panel->isLoaded());
        QTest::keyClicks(panel->field(), QStringLiteral("network"));
        panel->query();
        QCOMPARE(panel->model()->rowCount(), 3);
        auto* product = panel->findChild<QComboBox*>(QStringLiteral("ProductFilter"));
        const int widget = product->findText(QStringLiteral("Widget Studio (3)"));
        product->setCurrentIndex(widget);
        emit product->activated(widget);
        QCOMPARE(panel->model()->rowCount(), 2);
        QStringList names { panel->model()->nameAt(0), panel->model()->nameAt(1) };
        names.sort();
        QCOMPARE(names, (QStringList { QStringLiteral("TI10"), QStringLiteral("TI100") }));
        QCOMPARE(
            panel->findChild<QLabel*>(QStringLiteral("DocumentsStatus"))->text(), QStringLiteral("2 documents match"));
        // The same as the index answers for those records by itself.
        auto index = search::SearchIndex::open(f.table->path(), { cache.path(), 1 });
        QVERIFY(index.ok());
        auto q = search::Query::parse(QStringLiteral("network"));
        QVERIFY(q.ok());
        auto within = (*index)->search(*q, 20, [](std::int64_t n) { return n == 1 || n == 3 || n == 6; });
        QVERIFY2(within.ok(), qPrintable(within.error()));
        QCOMPARE(within->matches, std::int64_t(2));
        QCOMPARE(within->hits.size(), qsizetype(2));
        QTest::keyClick(panel->field(), Qt::Key_Return);
        QCOMPARE(f.table->current().TIName, panel->model()->nameAt(0));
    }

    // The panel's own search mends a damaged index and bounds what is asked, saying so in plain words.
    void theIndexHealsAndTooLongAQueryIsRefused()
    {
        FormFixture f;
        f.addRecord(
            QStringLiteral("TI1001"), QStringLiteral("Printing reports"), QStringLiteral("Grouped bands. \r\n"));
        f.addRecord(QStringLiteral("TI1002"), QStringLiteral("Network install"), QStringLiteral("The runtime. \r\n"));
        QTemporaryDir cache;
        SearchFindSource source(f.table->path(), cache.path());
        source.waitUntilIdle();
        f.form().setFindSource(&source);
        const std::unique_ptr<ViewerForm, void (*)(ViewerForm*)> detach(
            &f.form(), [](ViewerForm* form) { form->setFindSource(nullptr); });
        f.form().find();
        DocumentsPanel* panel = f.form().documentsPanel();
        auto* status = panel->findChild<QLabel*>(QStringLiteral("DocumentsStatus"));
        QCOMPARE(status->textFormat(), Qt::PlainText);
        {
            auto db = search::sql::Db::open(search::SearchIndex::indexFile(f.table->path(), cache.path()), false);
            QVERIFY(db.ok());
            QVERIFY(db->exec("DROP TABLE s1").ok());
        }
        panel->field()->setText(QStringLiteral("network"));
        panel->query();
        QTRY_COMPARE(status->text(), QStringLiteral("1 document matches"));
        QCOMPARE(panel->model()->rowCount(), 1);

        QStringList words;
        for (int i = 0; i < search::Query::maxWords + 1; ++i)
            words << QStringLiteral("w%1").arg(i);
        panel->field()->setText(u'"' + words.join(u' ') + u'"');
        panel->query();
        QCOMPARE(panel->model()->rowCount(), 0);
        QCOMPARE(status->text(), QStringLiteral("The query has 65 words; at most 64 can be searched for at once."));
    }
};

QTEST_MAIN(FormDocumentsTest)
#include "form_documents_test.moc"
