#include "form/FormSession.h"
#include "form/HelpWindow.h"
#include "form/RecentTables.h"
#include "form/SearchFindSource.h"
#include "form/StatusPosition.h"
#include "form/TableMenu.h"
#include "tests/form/FormFixture.h"

#include <QAction>
#include <QMenu>
#include <QTextBrowser>
#include <QTimer>

namespace {

// A folder with its own TILIST.DB holding the given names and titles.
void makeTable(const QString& dir, const QList<std::pair<QString, QString>>& records)
{
    auto opened = TIList::open(dir);
    QVERIFY2(opened.ok(), qPrintable(opened.error()));
    TIList& table = **opened;
    table.edit();
    for (const auto& [name, title] : records) {
        QVERIFY(table.insertRecord());
        table.assign(TIField::TIName, name);
        table.assign(TIField::TITitle, title);
        table.assign(TIField::TIText, title + QStringLiteral(" body\r\n"));
        QVERIFY(table.unlockRecord());
    }
    QVERIFY(table.endedit());
}

QString positionText(ViewerForm* form)
{
    return form->findChild<StatusPosition*>(QStringLiteral("PositionLabel"))->text();
}

QStringList foundNames(FindSource& source, const QString& query)
{
    QStringList names;
    const auto answer = source.query(query, 10);
    if (answer.ok()) {
        for (const FindHit& hit : answer->hits)
            names << hit.name;
    }
    return names;
}

} // namespace

// File > Open Table… and Recent Tables, Edit > Empty TI.DB…, Help > Contents.
class FormMenusTest : public QObject {
    Q_OBJECT

private slots:
    void init()
    {
        QVERIFY(m_settings.isValid());
        QFile::remove(m_settings.filePath(QStringLiteral("settings.ini")));
        RecentTables::setSettingsFile(m_settings.filePath(QStringLiteral("settings.ini")));
        PatternDialog::setSettingsFile(m_settings.filePath(QStringLiteral("settings.ini")));
    }
    void cleanup()
    {
        DialogScript::stop();
        RecentTables::setSettingsFile({});
        PatternDialog::setSettingsFile({});
    }

    void menuItemsAreThereWithTheirKeys_data()
    {
        QTest::addColumn<QString>("menu");
        QTest::addColumn<QString>("item");
        QTest::addColumn<QString>("text");
        QTest::addColumn<QKeySequence>("keys");
        QTest::newRow("Open Table") << "FileMenu"
                                    << "FileOpenTable"
                                    << "Open Table…" << QKeySequence(QKeySequence::Open);
        QTest::newRow("Recent Tables") << "FileMenu"
                                       << "FileRecentTablesMenu"
                                       << "Recent Tables" << QKeySequence();
        QTest::newRow("Page Setup") << "FileMenu"
                                    << "FilePageSetup"
                                    << "Page Setup…" << QKeySequence();
        QTest::newRow("Empty TI.DB") << "EditMenu"
                                     << "EditEmpty"
                                     << "Empty TI.DB…" << QKeySequence();
        QTest::newRow("Contents") << "HelpMenu"
                                  << "HelpContents"
                                  << "Contents" << QKeySequence(Qt::Key_F1);
    }
    void menuItemsAreThereWithTheirKeys()
    {
        QFETCH(QString, menu);
        QFETCH(QString, item);
        QFETCH(QString, text);
        QFETCH(QKeySequence, keys);
        FormFixture f;
        auto* m = f.form().findChild<QMenu*>(menu);
        QVERIFY(m);
        QAction* found = nullptr;
        for (QAction* a : m->actions()) {
            if (a->objectName() == item)
                found = a;
        }
        QVERIFY2(found, qPrintable(item));
        QCOMPARE(found->text().remove(u'&'), text);
        QCOMPARE(found->shortcut(), keys);
        QVERIFY(found->isEnabled());
    }

    // The menu item is the button: the same question, the same outcome.
    void emptyFromTheEditMenuAsksAsTheButtonDoes_data()
    {
        QTest::addColumn<QString>("answer");
        QTest::addColumn<int>("left");
        QTest::newRow("Yes") << "Yes" << 0;
        QTest::newRow("No") << "No" << 2;
    }
    void emptyFromTheEditMenuAsksAsTheButtonDoes()
    {
        QFETCH(QString, answer);
        QFETCH(int, left);
        FormFixture f;
        f.addRecord(QStringLiteral("TI1001"), QStringLiteral("First"));
        f.addRecord(QStringLiteral("TI1002"), QStringLiteral("Second"));
        f.table->moveToRecord(2);
        f.form();
        DialogScript::start({ answer });
        f.object<QAction>("EditEmpty")->trigger();
        QCOMPARE(DialogScript::shown().size(), 1);
        QCOMPARE(DialogScript::shown().first().kind, QStringLiteral("question"));
        QCOMPARE(DialogScript::shown().first().title, QStringLiteral("DELETE TILIST.DB"));
        QCOMPARE(DialogScript::shown().first().text, QStringLiteral("Do you want to delete all TI's from TILIST.DB?"));
        QCOMPARE(f.table->recordCount(), int64_t(left));
        // Whatever the answer, the list is reloaded and the first record is current.
        QCOMPARE(f.table->currentPosition(), int64_t(left ? 1 : 0));
        QCOMPARE(f.object<TitleList>("TiTitleList")->count(), left);
        if (!left)
            QTRY_COMPARE(positionText(&f.form()),
                QStringLiteral("No TI's in TILIST.DB: Import TI's (Ctrl+I) or drop files here"));
    }

    // Open Table switches the whole form: title, list, position and find panel.
    void openTableSwitchesToTheTableInTheFolder()
    {
        QTemporaryDir first, second, index;
        makeTable(first.path(), { { QStringLiteral("TI1001"), QStringLiteral("Alpha") } });
        makeTable(second.path(),
            { { QStringLiteral("TI2001"), QStringLiteral("Network Install") },
                { QStringLiteral("TI2002"), QStringLiteral("Zebra Printing") } });
        DialogScript::start();
        FormSession session(index.path());
        QVERIFY(session.open(first.path()).ok());
        ViewerForm* before = session.form();
        before->activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(before));
        QCOMPARE(positionText(before), QStringLiteral("TI1001 · 1 of 1"));

        QString offered;
        before->tableMenu()->setFolderChooser([&](const QString& start) {
            offered = start;
            return second.path();
        });
        QTest::keyClick(before, Qt::Key_O, Qt::ControlModifier);
        QTRY_VERIFY(session.form() != before);
        QCOMPARE(offered, first.path());
        ViewerForm* after = session.form();
        QVERIFY(after->isVisible());
        QVERIFY2(after->windowTitle().contains(second.path()), qPrintable(after->windowTitle()));
        QVERIFY(!after->windowTitle().contains(QStringLiteral("read-only")));
        QCOMPARE(session.table()->path(), QDir(second.path()).filePath(QStringLiteral("TILIST.DB")));
        auto* list = after->findChild<TitleList*>(QStringLiteral("TiTitleList"));
        QCOMPARE(list->count(), 2);
        QCOMPARE(positionText(after), QStringLiteral("TI2001 · 1 of 2"));
        QVERIFY(after->documentsPanel());
        session.findSource()->waitUntilIdle();
        QCOMPARE(foundNames(*session.findSource(), QStringLiteral("zebra")), QStringList { QStringLiteral("TI2002") });
        QCOMPARE(foundNames(*session.findSource(), QStringLiteral("alpha")), QStringList());
        // The first table is free again: another program may open it for writing.
        QVERIFY(TIList::open(first.path()).ok());
        QCOMPARE(DialogScript::unanswered(), 0);
    }

    // The old window goes while the program runs: the new one is there first,
    // so that the last window closing does not end the program.
    void switchingTablesKeepsTheProgramRunning()
    {
        QTemporaryDir first, second, index;
        makeTable(first.path(), {});
        makeTable(second.path(), {});
        DialogScript::start();
        FormSession session(index.path());
        QVERIFY(session.open(first.path()).ok());
        ViewerForm* before = session.form();
        before->tableMenu()->setFolderChooser([&](const QString&) { return second.path(); });
        bool switched = false;
        QTimer::singleShot(0, before->tableMenu(), [&] { before->tableMenu()->openAction()->trigger(); });
        QTimer::singleShot(500, qApp, [&] {
            switched = session.form() != before && session.form()->isVisible();
            QCoreApplication::exit(7);
        });
        QCOMPARE(QCoreApplication::exec(), 7);
        QVERIFY(switched);
    }

    void openTableOpensWhatCannotBeWrittenForViewing()
    {
        QTemporaryDir first, second, index;
        makeTable(first.path(), {});
        makeTable(second.path(), { { QStringLiteral("TI2001"), QStringLiteral("Kept") } });
        const QString db = QDir(second.path()).filePath(QStringLiteral("TILIST.DB"));
        QVERIFY(QFile::setPermissions(db, QFile::ReadOwner | QFile::ReadUser));
        DialogScript::start();
        FormSession session(index.path());
        QVERIFY(session.open(first.path()).ok());
        QCOMPARE(positionText(session.form()),
            QStringLiteral("No TI's in TILIST.DB: Import TI's (Ctrl+I) or drop files here"));
        QVERIFY(session.open(second.path()).ok());
        QVERIFY(session.table()->isReadOnly());
        QVERIFY(session.form()->windowTitle().endsWith(QStringLiteral("(read-only)")));
        QCOMPARE(positionText(session.form()), QStringLiteral("TI2001 · 1 of 1"));
        // An empty read-only table offers nothing it cannot do.
        QTemporaryDir third;
        makeTable(third.path(), {});
        QVERIFY(QFile::setPermissions(
            QDir(third.path()).filePath(QStringLiteral("TILIST.DB")), QFile::ReadOwner | QFile::ReadUser));
        QVERIFY(session.open(third.path()).ok());
        QCOMPARE(positionText(session.form()), QStringLiteral("No TI's in TILIST.DB (read-only)"));
    }

    // A folder whose table is refused leaves the form where it was, and says why.
    void aRefusedTableKeepsTheFormOnItsTable()
    {
        QTemporaryDir first, bad, index;
        makeTable(first.path(), { { QStringLiteral("TI1001"), QStringLiteral("Alpha") } });
        QFile garbage(QDir(bad.path()).filePath(QStringLiteral("TILIST.DB")));
        QVERIFY(garbage.open(QIODevice::WriteOnly));
        garbage.write(QByteArray(3000, 'x'));
        garbage.close();
        DialogScript::start({ QStringLiteral("OK") });
        FormSession session(index.path());
        QVERIFY(session.open(first.path()).ok());
        ViewerForm* before = session.form();
        before->tableMenu()->setFolderChooser([&](const QString&) { return bad.path(); });
        before->tableMenu()->openAction()->trigger();
        QTRY_COMPARE(DialogScript::shown().size(), 1);
        QCOMPARE(DialogScript::shown().first().kind, QStringLiteral("stop"));
        QVERIFY2(DialogScript::shown().first().text.contains(garbage.fileName()),
            qPrintable(DialogScript::shown().first().text));
        QCOMPARE(session.form(), before);
        QCOMPARE(positionText(before), QStringLiteral("TI1001 · 1 of 1"));
        QCOMPARE(RecentTables::list(), QStringList { first.path() });
    }

    void recentTablesKeepTheLastTenNewestFirst()
    {
        QTemporaryDir root;
        QStringList folders;
        for (int i = 1; i <= 12; ++i) {
            folders << QDir(root.path()).filePath(QStringLiteral("t%1").arg(i));
            RecentTables::remember(folders.last());
        }
        QStringList expected;
        for (int i = 11; i >= 2; --i)
            expected << folders[i];
        QCOMPARE(RecentTables::list(), expected);
        // Opened again, a folder moves to the front; the same folder spelled otherwise is the same.
        RecentTables::remember(folders[5] + QStringLiteral("/."));
        QCOMPARE(RecentTables::list().size(), 10);
        QCOMPARE(RecentTables::list().first(), folders[5]);
        QCOMPARE(RecentTables::list().count(folders[5]), 1);
    }

    void recentTablesListsTheTablesOpenedAndOpensThem()
    {
        QTemporaryDir first, second, index;
        makeTable(first.path(), { { QStringLiteral("TI1001"), QStringLiteral("Alpha") } });
        makeTable(second.path(), { { QStringLiteral("TI2001"), QStringLiteral("Beta") } });
        DialogScript::start();
        FormSession session(index.path());
        QVERIFY(session.open(first.path()).ok());
        QVERIFY(session.open(second.path()).ok());
        QCOMPARE(RecentTables::list(), QStringList({ second.path(), first.path() }));

        auto* recent = session.form()->findChild<QMenu*>(QStringLiteral("FileRecentTables"));
        QVERIFY(recent);
        QStringList listed;
        QAction* firstEntry = nullptr;
        for (QAction* a : recent->actions()) {
            listed << a->data().toString();
            if (a->data().toString() == first.path())
                firstEntry = a;
        }
        QCOMPARE(listed, QStringList({ second.path(), first.path() }));
        QVERIFY(recent->actions().first()->isChecked()); // the table shown
        QVERIFY(firstEntry && !firstEntry->isChecked());
        ViewerForm* before = session.form();
        firstEntry->trigger();
        QTRY_VERIFY(session.form() != before);
        QCOMPARE(positionText(session.form()), QStringLiteral("TI1001 · 1 of 1"));
        QCOMPARE(RecentTables::list(), QStringList({ first.path(), second.path() }));
    }

    // Started from the menu: the last table while its folder is there, else
    // "TI List" in the documents folder, made on demand.
    void theMenuStartsOnTheLastTableOrInDocuments()
    {
        QTemporaryDir home;
        const QByteArray oldHome = qgetenv("HOME");
        const QByteArray oldConfig = qgetenv("XDG_CONFIG_HOME");
        qputenv("HOME", home.path().toLocal8Bit());
        qputenv("XDG_CONFIG_HOME", QDir(home.path()).filePath(QStringLiteral(".config")).toLocal8Bit());
        const QString documents = QDir(home.path()).filePath(QStringLiteral("Documents/TI List"));

        QString error;
        QCOMPARE(RecentTables::menuFolder(&error), documents);
        QVERIFY(QFileInfo(documents).isDir());
        QVERIFY(error.isEmpty());

        const QString last = QDir(home.path()).filePath(QStringLiteral("notes"));
        QVERIFY(QDir().mkpath(last));
        RecentTables::remember(last);
        QCOMPARE(RecentTables::menuFolder(), last);
        QVERIFY(QDir(last).removeRecursively());
        QCOMPARE(RecentTables::menuFolder(), documents);

        // A file where the folder would be: said, not used.
        QVERIFY(QDir(documents).removeRecursively());
        QFile blocker(documents);
        QVERIFY(blocker.open(QIODevice::WriteOnly));
        blocker.close();
        QCOMPARE(RecentTables::menuFolder(&error), QString());
        QVERIFY2(error.contains(documents), qPrintable(error));

        qputenv("HOME", oldHome);
        if (oldConfig.isNull())
            qunsetenv("XDG_CONFIG_HOME");
        else
            qputenv("XDG_CONFIG_HOME", oldConfig);
    }

    void theGuideIsFoundBesideTheProgram()
    {
        QCOMPARE(HelpWindow::guideCandidates(QStringLiteral("/usr/bin")).first(),
            QStringLiteral("/usr/share/tilist/guide.html"));
        QTemporaryDir root;
        const QString bin = QDir(root.path()).filePath(QStringLiteral("build/tests/form"));
        QVERIFY(QDir().mkpath(bin));
        QCOMPARE(HelpWindow::findGuide(bin), QString());
        const QString guide = QDir(root.path()).filePath(QStringLiteral("build/share/tilist/guide.html"));
        QVERIFY(QDir().mkpath(QFileInfo(guide).path()));
        QFile file(guide);
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.close();
        QCOMPARE(HelpWindow::findGuide(bin), guide);
    }

    void f1OpensTheGuideInTheHelpWindow()
    {
        FormFixture f;
        ViewerForm& form = f.form();
        QVERIFY(!form.helpWindow());
        QTest::keyClick(&form, Qt::Key_F1);
        HelpWindow* help = form.helpWindow();
        QVERIFY(help);
        QTRY_VERIFY(help->isVisible());
        QTextBrowser* browser = help->browser();
        QCOMPARE(browser->documentTitle(), QStringLiteral("TI List User Guide"));
        const QString text = browser->toPlainText();
        for (const char* heading : { "Importing documents", "Other tables", "Keys", "The command line" })
            QVERIFY2(text.contains(QLatin1String(heading)), heading);
        QVERIFY(browser->source().toLocalFile().endsWith(QStringLiteral("share/tilist/guide.html")));
        // Its links stay in the guide.
        browser->setSource(QUrl(QStringLiteral("#tables")));
        QVERIFY(browser->toPlainText().contains(QStringLiteral("Open Table")));
        // Help > Contents again shows the same window.
        f.object<QAction>("HelpContents")->trigger();
        QCOMPARE(form.helpWindow(), help);
        QCOMPARE(form.findChildren<HelpWindow*>().size(), 1);
    }

private:
    QTemporaryDir m_settings;
};

QTEST_MAIN(FormMenusTest)
#include "form_menus_test.moc"
