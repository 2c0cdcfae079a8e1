#include "tests/form/FormActions.h"
#include "tests/form/FormFixture.h"
#include "import/ImportCommand.h"

#include "form/TitleListDelegate.h"
#include "form/TitleListModel.h"

#include <QLineEdit>
#include <QPlainTextEdit>
#include <QScrollBar>
#include <QStatusBar>
#include <QTextDocumentFragment>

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
        QVERIFY(!f.editing());
        list->setFocus(Qt::MouseFocusReason);
        QTRY_VERIFY(f.editing());
    }

    // Two records share a title; the position of the chosen entry decides,
    // even when its title is the current record's.
    void choosing_data()
    {
        QTest::addColumn<int>("startAt"); // 1-based
        QTest::addColumn<int>("chosenRow");
        QTest::addColumn<int>("endAt");
        QTest::addColumn<bool>("editing");
        QTest::newRow("other title current, second of the two") << 1 << 2 << 3 << false;
        QTest::newRow("other title current, first of the two") << 1 << 1 << 2 << false;
        QTest::newRow("first of the two current, second chosen") << 2 << 2 << 3 << false;
        QTest::newRow("second of the two current, first chosen") << 3 << 1 << 2 << false;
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
        const QStringList titles = f.titles();
        QVERIFY(f.table->moveToRecord(startAt));
        auto* list = f.object<TitleList>("TiTitleList");
        QVERIFY(chooseTitle(list, chosenRow));

        QCOMPARE(f.table->currentPosition(), int64_t(endAt));
        QCOMPARE(f.editing(), editing);
        const QString names[] = { QStringLiteral("TI100"), QStringLiteral("TI200"), QStringLiteral("TI300") };
        QTRY_COMPARE(f.object<QLineEdit>("TIName")->text(), names[endAt - 1]);
        QCOMPARE(f.object<QLineEdit>("TITitle")->text(), titles.at(endAt - 1));
        QCOMPARE(f.object<QLineEdit>("TITitle1")->text(), titles.at(endAt - 1));
        // Choosing moves between records and never writes a title.
        QVERIFY(f.table->endedit());
        QCOMPARE(f.titles(), titles);
        for (int i = 0; i < 3; ++i) {
            QVERIFY(f.table->locate(QStringLiteral("tiname"), names[i]));
            QCOMPARE(f.table->current().TITitle, titles.at(i));
        }
    }

    // Alt+Down and F4 open the list at the current record's entry, wherever
    // the focus is on the page.
    void opensFromTheKeyboard_data()
    {
        QTest::addColumn<QString>("focus");
        QTest::addColumn<int>("key");
        QTest::addColumn<int>("modifiers");
        for (const char* focus : { "TITitle", "TiTitleList", "TIText" }) {
            QTest::addRow("Alt+Down in %s", focus)
                << QString::fromLatin1(focus) << int(Qt::Key_Down) << int(Qt::AltModifier);
            QTest::addRow("F4 in %s", focus) << QString::fromLatin1(focus) << int(Qt::Key_F4) << int(Qt::NoModifier);
        }
    }
    void opensFromTheKeyboard()
    {
        QFETCH(QString, focus);
        QFETCH(int, key);
        QFETCH(int, modifiers);
        FormFixture f;
        for (int i = 1; i <= 4; ++i)
            f.addRecord(QStringLiteral("TI%1").arg(i), QStringLiteral("Title %1").arg(i));
        QVERIFY(f.table->moveToRecord(3));
        auto* list = f.object<TitleList>("TiTitleList");
        QWidget* target = f.object<QWidget>(qPrintable(focus));
        target->setFocus();
        QTRY_VERIFY(target->hasFocus());
        QTest::keyClick(target, Qt::Key(key), Qt::KeyboardModifiers(modifiers));
        QTRY_VERIFY(list->view()->isVisible());
        QCOMPARE(list->view()->currentIndex().row(), 2);
        // Choosing from there moves as a click does.
        QTest::keyClick(list->view(), Qt::Key_Down);
        QTest::keyClick(list->view(), Qt::Key_Return);
        QTRY_VERIFY(!list->view()->isVisible());
        QCOMPARE(f.table->currentPosition(), int64_t(4));
    }

    // Up and Down on the closed list go from the record shown, however the
    // form came to it: the list's own earlier choice is no starting point.
    void upDownFollowTheCurrentRecord_data()
    {
        QTest::addColumn<QString>("movedBy");
        QTest::addColumn<int>("key");
        QTest::addColumn<int>("to");
        QTest::newRow("Page Down, then Down") << QStringLiteral("PageDown") << int(Qt::Key_Down) << 4;
        QTest::newRow("Page Down, then Up") << QStringLiteral("PageDown") << int(Qt::Key_Up) << 2;
        QTest::newRow("the table, then Down") << QStringLiteral("table") << int(Qt::Key_Down) << 5;
        QTest::newRow("the table, then Up") << QStringLiteral("table") << int(Qt::Key_Up) << 3;
        QTest::newRow("emptying answered No, then Down") << QStringLiteral("No") << int(Qt::Key_Down) << 2;
    }
    void upDownFollowTheCurrentRecord()
    {
        QFETCH(QString, movedBy);
        QFETCH(int, key);
        QFETCH(int, to);
        FormFixture f;
        for (int i = 1; i <= 5; ++i)
            f.addRecord(QStringLiteral("TI%1").arg(i), QStringLiteral("Same").repeated(i % 2 + 1));
        QVERIFY(f.table->moveToRecord(1));
        auto* list = f.object<TitleList>("TiTitleList");
        QVERIFY(chooseTitle(list, 1));
        QCOMPARE(f.table->currentPosition(), int64_t(2));
        list->setFocus();
        if (movedBy == u"PageDown") {
            QTest::keyClick(list, Qt::Key_PageDown);
        } else if (movedBy == u"table") {
            QVERIFY(f.table->moveToRecord(4));
        } else {
            DialogScript::start({ movedBy });
            f.form().emptyTable();
        }
        QCOMPARE(list->currentIndex(), int(f.table->currentPosition() - 1));
        QTest::keyClick(list, Qt::Key(key));
        QCOMPARE(f.table->currentPosition(), int64_t(to));
        QTRY_COMPARE(f.object<QLineEdit>("TIName")->text(), QStringLiteral("TI%1").arg(to));
        QCOMPARE(list->currentIndex(), to - 1);
    }

    // The names tell equal titles apart; the field still shows the title alone.
    void entriesShowTheNames()
    {
        FormFixture f;
        f.addRecord(QStringLiteral("TI200"), QStringLiteral("Same Title"));
        f.addRecord(QStringLiteral("TI300"), QStringLiteral("Same Title"));
        // Current, so that the two are drawn alike but for their text.
        f.addRecord(QStringLiteral("TI400"), QStringLiteral("Other Title"));
        QVERIFY(f.table->moveToRecord(3));
        auto* list = f.object<TitleList>("TiTitleList");
        list->showPopup();
        QAbstractItemView* view = list->view();
        QTRY_VERIFY(view->isVisible());
        QCOMPARE(view->model()->index(1, 0).data(TitleListModel::NameRole).toString(), QStringLiteral("TI300"));

        // What is drawn: the ink of each row left and right of where titles start.
        const QImage shot = view->viewport()->grab().toImage();
        const int split = TitleListDelegate::nameWidth(QFontMetrics(view->font()));
        auto ink = [&shot](const QRect& r) {
            const QRgb background = shot.pixel(r.right(), r.center().y());
            QList<QPoint> drawn;
            for (int y = r.top(); y <= r.bottom(); ++y)
                for (int x = r.left(); x <= r.right(); ++x)
                    if (shot.pixel(x, y) != background)
                        drawn << QPoint(x - r.left(), y - r.top());
            return drawn;
        };
        QList<QPoint> names[2], titles[2];
        for (int row = 0; row < 2; ++row) {
            const QRect r = view->visualRect(view->model()->index(row, 0)).adjusted(2, 2, -2, -2);
            names[row] = ink(QRect(r.left(), r.top(), split - 4, r.height()));
            titles[row] = ink(QRect(r.left() + split, r.top(), r.width() - split, r.height()));
            QVERIFY(!names[row].isEmpty());
            QVERIFY(!titles[row].isEmpty());
        }
        QVERIFY(names[0] != names[1]);
        QCOMPARE(titles[0], titles[1]);
        list->hidePopup();
        QCOMPARE(list->itemText(1), QStringLiteral("Same Title"));
        QTRY_COMPARE(f.object<QLineEdit>("TITitle")->text(), QStringLiteral("Other Title"));
    }

    void popupScrollsWhenLong_data()
    {
        QTest::addColumn<int>("count");
        QTest::addColumn<bool>("scrollBar");
        QTest::newRow("a few") << 3 << false;
        QTest::newRow("many") << 200 << true;
    }
    void popupScrollsWhenLong()
    {
        QFETCH(int, count);
        QFETCH(bool, scrollBar);
        FormFixture f;
        for (int i = 1; i <= count; ++i)
            f.addRecord(QStringLiteral("TI%1").arg(i), QStringLiteral("Title %1").arg(i));
        QVERIFY(f.table->moveToRecord(count));
        auto* list = f.object<TitleList>("TiTitleList");
        f.form();
        list->showPopup();
        QTRY_VERIFY(list->view()->isVisible());
        QTRY_COMPARE(list->view()->verticalScrollBar()->isVisible(), scrollBar);
        // Opened at the current record's entry, which is in sight.
        const QRect current = list->view()->visualRect(list->view()->currentIndex());
        QVERIFY(list->view()->viewport()->rect().contains(current));
        list->hidePopup();
    }

    // A title the table's code page cannot hold is listed as stored, the same
    // now as after the table is opened again.
    void listsTitlesAsStored()
    {
        FormFixture f;
        f.addRecord(QStringLiteral("TI1"), QStringLiteral("Plain"));
        f.addRecord(QStringLiteral("TI2"), QStringLiteral("中文 Setup Café"));
        auto* list = f.object<TitleList>("TiTitleList");
        QCOMPARE(list->itemText(1), QStringLiteral("?? Setup Café"));
        QCOMPARE(f.table->titles().at(1), QStringLiteral("?? Setup Café"));
        QString stored;
        QVERIFY(f.table->dmGet(QStringLiteral("TIList"), QStringLiteral("TITitle"), stored));
        QCOMPARE(stored, QStringLiteral("?? Setup Café"));
        QTRY_COMPARE(f.object<QLineEdit>("TITitle")->text(), QStringLiteral("?? Setup Café"));

        // What the list of a table opened again shows.
        QTemporaryDir dir;
        {
            auto opened = TIList::open(dir.path());
            QVERIFY(opened.ok());
            TIList& t = **opened;
            t.edit();
            QVERIFY(t.insertRecord());
            t.assign(TIField::TIName, QStringLiteral("TI2"));
            t.assign(TIField::TITitle, QStringLiteral("中文 Setup Café"));
            QVERIFY(t.unlockRecord());
            QCOMPARE(t.titles().at(0), QStringLiteral("?? Setup Café"));
        }
        auto reopened = TIList::open(dir.path());
        QVERIFY(reopened.ok());
        QCOMPARE((*reopened)->titles().at(0), QStringLiteral("?? Setup Café"));
    }

    // A title is text: markup in it is shown, never obeyed, in the list, its
    // tooltip and the field.
    void aTitleWithMarkupIsShownAsText()
    {
        FormFixture f;
        const QString title = QStringLiteral("<b>Bold</b> & <img src=\"x.png\">");
        f.addRecord(QStringLiteral("TI1"), title);
        auto* list = f.object<TitleList>("TiTitleList");
        QCOMPARE(list->itemText(0), title);
        const QString tip = list->model()->index(0, 0).data(Qt::ToolTipRole).toString();
        QCOMPARE(QTextDocumentFragment::fromHtml(tip).toPlainText(), QStringLiteral("TI1 — ") + title);
        QTRY_COMPARE(f.object<QLineEdit>("TITitle")->text(), title);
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

    // A record whose memos cannot be read shows its other fields, and the
    // status line says why; a whole record takes the notice back.
    void aRecordWithADamagedMemoShowsWhatCanBeRead()
    {
        FormFixture f;
        f.addRecord(QStringLiteral("TI1"), QStringLiteral("One"), QStringLiteral("First body ").repeated(400));
        f.addRecord(QStringLiteral("TI2"), QStringLiteral("Two"), QStringLiteral("Second body"));
        {
            QFile mb(f.path(QStringLiteral("TILIST.MB")));
            QVERIFY(mb.open(QIODevice::ReadWrite));
            QVERIFY(mb.size() > 4096);
            mb.seek(4096);
            mb.write(QByteArray(int(mb.size() - 4096), '\xEE'));
        }
        QVERIFY(f.table->moveToRecord(2));
        f.form();
        QVERIFY(f.table->moveToRecord(1));
        QTRY_COMPARE(f.object<QLineEdit>("TIName")->text(), QStringLiteral("TI1"));
        QCOMPARE(f.object<QLineEdit>("TITitle")->text(), QStringLiteral("One"));
        QCOMPARE(f.object<QLineEdit>("TIProduct")->text(), QStringLiteral("Widget Studio"));
        QVERIFY(f.object<QPlainTextEdit>("TIText")->toPlainText().startsWith(QStringLiteral("First body")));
        const QString error = f.table->currentError();
        QVERIFY(!error.isEmpty());
        QTRY_COMPARE(f.form().statusBar()->currentMessage(), QStringLiteral("TI1: ") + error);

        // The notice goes once a record reads whole.
        f.addRecord(QStringLiteral("TI3"), QStringLiteral("Three"), QStringLiteral("Third body"));
        QTRY_COMPARE(f.object<QLineEdit>("TIName")->text(), QStringLiteral("TI3"));
        QTRY_COMPARE(f.form().statusBar()->currentMessage(), QString());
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
