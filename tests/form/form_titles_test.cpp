#include "tests/form/FormActions.h"
#include "tests/form/FormFixture.h"
#include "import/ImportCommand.h"

#include <QLineEdit>
#include <QPlainTextEdit>

// The title list: its items, and moving by the chosen entry's position.
class FormTitlesTest : public QObject {
    Q_OBJECT

private slots:
    void emptyTableHasNoEntries()
    {
        FormFixture f;
        auto* list = f.object<TitleList>("TiTitleList");
        QCOMPARE(list->count(), 0);
        QCOMPARE(list->dataSource(), QStringLiteral("[TIList.TITitle]"));
        QCOMPARE(f.object<QLineEdit>("TITitle")->text(), QString());
        QCOMPARE(f.object<QLineEdit>("TIName")->text(), QString());
    }

    void listsTitlesInTableOrder()
    {
        FormFixture f;
        f.addRecord(QStringLiteral("TI0003"), QStringLiteral("Zeta"));
        f.addRecord(QStringLiteral("TI0001"), QStringLiteral("Alpha"));
        f.addRecord(QStringLiteral("TI0002"), QStringLiteral("Alpha"));
        auto* list = f.object<TitleList>("TiTitleList");
        QCOMPARE(list->count(), 3);
        QCOMPARE(list->itemText(0), QStringLiteral("Zeta"));
        QCOMPARE(list->itemText(1), QStringLiteral("Alpha"));
        QCOMPARE(list->itemText(2), QStringLiteral("Alpha"));
        QVERIFY(!list->setDataSource(QStringLiteral("[Other.TITitle]")));
        QCOMPARE(list->count(), 0);
        QVERIFY(list->setDataSource(QStringLiteral("[TIList.TITitle]")));
        QCOMPARE(list->count(), 3);
    }

    void setFocusEntersEditMode()
    {
        FormFixture f;
        f.addRecord(QStringLiteral("TI1"), QStringLiteral("One"));
        auto* list = f.object<TitleList>("TiTitleList");
        f.form().activateWindow();
        QVERIFY(!f.table->isEditing());
        list->setFocus(Qt::MouseFocusReason);
        QTRY_VERIFY(f.table->isEditing());
    }

    // Two records share a title; the position of the chosen entry decides,
    // and the title of the current record decides whether to move at all.
    void choosing_data()
    {
        QTest::addColumn<int>("startAt"); // 1-based
        QTest::addColumn<int>("chosenRow");
        QTest::addColumn<int>("endAt");
        QTest::addColumn<bool>("editing");
        QTest::newRow("other title current, second of the two") << 1 << 2 << 3 << false;
        QTest::newRow("other title current, first of the two") << 1 << 1 << 2 << false;
        QTest::newRow("first of the two current, second chosen") << 2 << 2 << 2 << true;
        QTest::newRow("second of the two current, first chosen") << 3 << 1 << 3 << true;
        QTest::newRow("the current record's own entry") << 1 << 0 << 1 << true;
        QTest::newRow("back to the other title") << 3 << 0 << 1 << false;
    }
    void choosing()
    {
        QFETCH(int, startAt);
        QFETCH(int, chosenRow);
        QFETCH(int, endAt);
        QFETCH(bool, editing);
        FormFixture f;
        f.addRecord(QStringLiteral("TI100"), QStringLiteral("Printing Reports"));
        f.addRecord(QStringLiteral("TI200"), QStringLiteral("Same Title"));
        f.addRecord(QStringLiteral("TI300"), QStringLiteral("Same Title"));
        const QStringList titles = f.table->titles().toList();
        QVERIFY(f.table->moveToRecord(startAt));
        auto* list = f.object<TitleList>("TiTitleList");
        QVERIFY(chooseTitle(list, chosenRow));

        QCOMPARE(f.table->currentPosition(), int64_t(endAt));
        QCOMPARE(f.table->isEditing(), editing);
        const QString names[] = { QStringLiteral("TI100"), QStringLiteral("TI200"), QStringLiteral("TI300") };
        QTRY_COMPARE(f.object<QLineEdit>("TIName")->text(), names[endAt - 1]);
        QCOMPARE(f.object<QLineEdit>("TITitle")->text(), titles.at(endAt - 1));
        QCOMPARE(f.object<QLineEdit>("TITitle1")->text(), titles.at(endAt - 1));
        // Choosing moves between records and never writes a title.
        QVERIFY(f.table->endedit());
        QCOMPARE(f.table->titles().toList(), titles);
        for (int i = 0; i < 3; ++i) {
            QVERIFY(f.table->locate(QStringLiteral("tiname"), names[i]));
            QCOMPARE(f.table->current().TITitle, titles.at(i));
        }
    }

    void fieldsFollowTheCurrentRecord()
    {
        FormFixture f;
        f.addRecord(QStringLiteral("TI1"), QStringLiteral("One"), QStringLiteral("First body"));
        f.addRecord(QStringLiteral("TI2"), QStringLiteral("Two"), QStringLiteral("Second body"));
        QVERIFY(f.table->home());
        f.form();
        QTRY_COMPARE(f.object<QPlainTextEdit>("TIText")->toPlainText(), QStringLiteral("First body"));
        QVERIFY(f.table->moveToRecord(2));
        QTRY_COMPARE(f.object<QPlainTextEdit>("TIText1")->toPlainText(), QStringLiteral("Second body"));
        QCOMPARE(f.object<QLineEdit>("TIName1")->text(), QStringLiteral("TI2"));
        QCOMPARE(f.object<QLineEdit>("TIProduct")->text(), QStringLiteral("Widget Studio"));
        QCOMPARE(
            f.object<QLineEdit>("TIDate")->text(), QLocale::system().toString(QDate(1994, 3, 3), QLocale::ShortFormat));
    }

    void fieldsStoreNothingTyped()
    {
        FormFixture f;
        f.addRecord(QStringLiteral("TI1"), QStringLiteral("One"), QStringLiteral("Body"));
        QVERIFY(f.table->home());
        for (const char* name : { "TIName", "TITitle", "TIText" }) {
            QWidget* w = f.object<QWidget>(name);
            w->setFocus();
            QTest::keyClicks(w, QStringLiteral("typed"));
        }
        QVERIFY(f.table->endedit());
        QCOMPARE(f.table->current().TIName, QStringLiteral("TI1"));
        QCOMPARE(f.table->current().TITitle, QStringLiteral("One"));
        QCOMPARE(f.table->current().TIText, QStringLiteral("Body"));
        QCOMPARE(f.object<QLineEdit>("TITitle")->text(), QStringLiteral("One"));
    }

    void importRunReloadsTheList()
    {
        FormFixture f;
        f.addRecord(QStringLiteral("TI7"), QStringLiteral("Already There"));
        f.writeDoc(QStringLiteral("ti1001.asc"), 1001, QStringLiteral("Network Install"), QStringLiteral("Body."));
        f.writeDoc(QStringLiteral("ti1002.asc"), 1002, QStringLiteral("Printing"), QStringLiteral("Body."));
        auto* list = f.object<TitleList>("TiTitleList");
        QCOMPARE(list->count(), 1);
        DialogScript::start(
            { f.path(QStringLiteral("ti*.asc")), QStringLiteral("No"), QStringLiteral("No"), QStringLiteral("OK") });
        f.form().importTIs();
        QVERIFY(f.waitForImport());
        QCOMPARE(DialogScript::unanswered(), 0);
        QCOMPARE(list->count(), 3);
        QCOMPARE(list->itemText(0), QStringLiteral("Already There"));
        QStringList imported { list->itemText(1), list->itemText(2) };
        imported.sort();
        QCOMPARE(imported, (QStringList { QStringLiteral("Network Install"), QStringLiteral("Printing") }));
    }
};

QTEST_MAIN(FormTitlesTest)
#include "form_titles_test.moc"
