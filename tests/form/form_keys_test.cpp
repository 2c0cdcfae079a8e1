/*
 * Checks the viewer form's menu commands and shortcuts by sending keys or triggering actions, then
 * reading the table's position, the fields, the clipboard or the dialogs. A test fills its own
 * FormFixture and finds actions and widgets by object name, so those names are part of what is
 * tested. The table's position changes within the key press and is compared at once; the fields
 * and the status line may follow later and are polled with QTRY. Where a command opens a dialog,
 * DialogScript must have its answers before the key is sent.
 */
#include "tests/form/FormFixture.h"
#include "form/StatusPosition.h"

#include <QAction>
#include <QApplication>
#include <QClipboard>
#include <QLineEdit>
#include <QMenu>
#include <QMenuBar>
#include <QPlainTextEdit>
#include <QStackedWidget>

// The menu bar and the keys: moving between records, pages, Go to TI, Copy,
// Quit, and which commands are offered when.
class FormKeysTest : public QObject {
    Q_OBJECT

    static constexpr int records = 5;

    // Record i is named TI followed by 100 * i, so position 3 is TI300; the tests work out the
    // expected name from the position that way. The body has two lines so that copy() can select
    // across a line break.
    static void addRecords(FormFixture& f)
    {
        for (int i = 1; i <= records; ++i)
            f.addRecord(QStringLiteral("TI%1").arg(100 * i), QStringLiteral("Title %1").arg(i),
                QStringLiteral("Body %1\nsecond line").arg(i));
    }
    static QAction* action(FormFixture& f, const char* name) { return f.object<QAction>(name); }

private slots:
    // Goes through the menus one level deep and asks for a name on each entry, separators
    // included. The other tests look up actions by these names, so renaming one breaks them as
    // well.
    void everyMenuItemIsNamed()
    {
        FormFixture f;
        QStringList names;
        for (const QAction* top : f.form().menuBar()->actions()) {
            const QMenu* menu = top->menu();
            // An entry in the bar that opens no menu fails here, before its menu is used.
            QVERIFY(menu);
            QVERIFY2(!menu->objectName().isEmpty(), qPrintable(menu->title()));
            for (const QAction* a : menu->actions()) {
                QVERIFY2(!a->objectName().isEmpty(), qPrintable(menu->title() + u' ' + a->text()));
                names << a->objectName();
            }
        }
        // The commands and the separators between them, found by name.
        for (const char* name : { "FileExportSeparator", "FileQuitSeparator", "EditFindSeparator", "FileImport",
                 "FileQuit", "EditCopy", "EditFind", "GoFirst", "GoPrevious", "GoNext", "GoLast", "GoToTI", "GoPage1",
                 "GoPage2", "ViewZoomIn", "ViewZoomOut", "ViewActualSize", "HelpShortcuts", "HelpAbout" })
            QVERIFY2(names.contains(QLatin1String(name)), name);
        // The page keeps its place under the menu bar.
        QVERIFY(f.form().menuBar()->isVisible());
        // Both sides are in the form's coordinates. QRect::bottom() is top + height - 1, so a page
        // that starts right under the bar lies one pixel below it.
        QVERIFY(
            f.object<QWidget>("Pages")->mapTo(&f.form(), QPoint(0, 0)).y() >= f.form().menuBar()->geometry().bottom());
    }

    // The keys of the Go menu, pressed where the focus is.
    void moving_data()
    {
        QTest::addColumn<QString>("focus");
        // Key and modifiers travel as plain int, and moving() turns them back into Qt's types.
        // Positions count from 1, up to the five records of addRecords().
        QTest::addColumn<int>("key");
        QTest::addColumn<int>("modifiers");
        QTest::addColumn<int>("from");
        QTest::addColumn<int>("to");
        const int none = Qt::NoModifier, ctrl = Qt::ControlModifier, alt = Qt::AltModifier;
        const QString page = QStringLiteral("Page1");
        // Starting at 3 of 5 tells the four moves apart: first gives 1, last 5, previous 2 and
        // next 4.
        QTest::newRow("Ctrl+Home") << page << int(Qt::Key_Home) << ctrl << 3 << 1;
        QTest::newRow("Ctrl+End") << page << int(Qt::Key_End) << ctrl << 3 << 5;
        QTest::newRow("Page Up") << page << int(Qt::Key_PageUp) << none << 3 << 2;
        QTest::newRow("Page Down") << page << int(Qt::Key_PageDown) << none << 3 << 4;
        QTest::newRow("Alt+Left") << page << int(Qt::Key_Left) << alt << 3 << 2;
        QTest::newRow("Alt+Right") << page << int(Qt::Key_Right) << alt << 3 << 4;
        // At either end the key does nothing: no wrapping round to the other end.
        QTest::newRow("Page Up on the first") << page << int(Qt::Key_PageUp) << none << 1 << 1;
        QTest::newRow("Page Down on the last") << page << int(Qt::Key_PageDown) << none << 5 << 5;
        // The fields keep no key of the menus for themselves.
        QTest::newRow("Ctrl+Home in a field") << QStringLiteral("TIName") << int(Qt::Key_Home) << ctrl << 3 << 1;
        QTest::newRow("Ctrl+End in a field") << QStringLiteral("TITitle") << int(Qt::Key_End) << ctrl << 3 << 5;
        QTest::newRow("Alt+Left in a field") << QStringLiteral("TIProduct") << int(Qt::Key_Left) << alt << 3 << 2;
        // A QPlainTextEdit would by itself scroll on this key, so the memo has to give it up to
        // the menu.
        QTest::newRow("Page Down in a memo") << QStringLiteral("TIText") << int(Qt::Key_PageDown) << none << 3 << 4;
        QTest::newRow("Ctrl+End in a memo") << QStringLiteral("TIPurpose") << int(Qt::Key_End) << ctrl << 3 << 5;
        QTest::newRow("Page Up on the title list")
            << QStringLiteral("TiTitleList") << int(Qt::Key_PageUp) << none << 3 << 2;
        QTest::newRow("Alt+Right on Page 2") << QStringLiteral("TIText1") << int(Qt::Key_Right) << alt << 3 << 4;
    }
    void moving()
    {
        QFETCH(QString, focus);
        QFETCH(int, key);
        QFETCH(int, modifiers);
        QFETCH(int, from);
        QFETCH(int, to);
        FormFixture f;
        addRecords(f);
        QVERIFY(f.table->moveToRecord(from));
        ViewerForm& form = f.form();
        // TIText1 is on the second page, and Qt gives the focus only to a widget that is visible.
        if (focus == u"TIText1")
            form.moveToPage2();
        QWidget* target = f.object<QWidget>(qPrintable(focus));
        QVERIFY(target);
        target->setFocus(Qt::TabFocusReason);
        // Page1 is let off, as the page itself need not take the focus. The key is sent to the
        // target directly in any case.
        QTRY_VERIFY(target->hasFocus() || focus == u"Page1");
        // Waits until the starting record is shown. Without this, the check after the key could
        // not tell a field that followed the move from one that had not been filled yet.
        QTRY_COMPARE(f.object<QLineEdit>("TIName")->text(), QStringLiteral("TI%1").arg(100 * from));

        QTest::keyClick(target, Qt::Key(key), Qt::KeyboardModifiers(modifiers));
        QCOMPARE(f.table->currentPosition(), int64_t(to));
        QTRY_COMPARE(f.object<QLineEdit>("TIName")->text(), QStringLiteral("TI%1").arg(100 * to));
        // The second page's copy of the name is compared without polling: once TIName has changed,
        // TIName1 must have changed with it.
        QCOMPARE(f.object<QLineEdit>("TIName1")->text(), QStringLiteral("TI%1").arg(100 * to));
    }

    // Commands are offered only where they can act.
    void offered_data()
    {
        QTest::addColumn<int>("count");
        // 0 stands for no position, as in the empty table.
        QTest::addColumn<int>("at");
        QTest::addColumn<bool>("back"); // First, Previous
        QTest::addColumn<bool>("forward"); // Next, Last
        QTest::newRow("empty table") << 0 << 0 << false << false;
        QTest::newRow("one record") << 1 << 1 << false << false;
        QTest::newRow("on the first") << 3 << 1 << false << true;
        QTest::newRow("in between") << 3 << 2 << true << true;
        QTest::newRow("on the last") << 3 << 3 << true << false;
    }
    void offered()
    {
        QFETCH(int, count);
        QFETCH(int, at);
        QFETCH(bool, back);
        QFETCH(bool, forward);
        FormFixture f;
        for (int i = 1; i <= count; ++i)
            f.addRecord(QStringLiteral("TI%1").arg(i), QStringLiteral("T%1").arg(i));
        if (at)
            QVERIFY(f.table->moveToRecord(at));
        // The table is filled and placed before this, so the first checks see how the commands
        // stand without any move made through the form.
        f.form();
        QCOMPARE(action(f, "GoFirst")->isEnabled(), back);
        QCOMPARE(action(f, "GoPrevious")->isEnabled(), back);
        QCOMPARE(action(f, "GoNext")->isEnabled(), forward);
        QCOMPARE(action(f, "GoLast")->isEnabled(), forward);
        // Needs a record, not a neighbour: with one record the four moves are off, but going to a
        // TI and to the title list is still offered.
        QCOMPARE(action(f, "GoToTI")->isEnabled(), count > 0);
        QCOMPARE(action(f, "GoTitleList")->isEnabled(), count > 0);
        // No find source yet: Find shows the panel all the same, Find Next has nothing to go through.
        QVERIFY(action(f, "EditFind")->isEnabled());
        QVERIFY(!action(f, "EditFindNext")->isEnabled());
        // Moving changes what is offered at once.
        if (count > 1) {
            // In the row "on the first" this turns both around: Next goes from on to off, Previous
            // from off to on. There is no polling, so the actions must be up to date when
            // moveToRecord() returns.
            QVERIFY(f.table->moveToRecord(count));
            QVERIFY(!action(f, "GoNext")->isEnabled());
            QVERIFY(action(f, "GoPrevious")->isEnabled());
        }
    }

    // The status line's right end: name, position and count, in the user's digits.
    void statusLineShowsThePosition_data()
    {
        QTest::addColumn<QLocale>("locale");
        QTest::addColumn<int>("count");
        QTest::addColumn<QString>("shown");
        const QLocale english(QLocale::English, QLocale::UnitedStates);
        const QLocale german(QLocale::German, QLocale::Germany);
        // Only the count is grouped by the locale, as 1,200 or 1.200. The digits of the name
        // TI1012 belong to the name and stay as they are, and so do the English words under the
        // German locale.
        QTest::newRow("English") << english << 1200 << QStringLiteral("TI1012 · 12 of 1,200");
        QTest::newRow("German") << german << 1200 << QStringLiteral("TI1012 · 12 of 1.200");
        QTest::newRow("small table") << english << 12 << QStringLiteral("TI1012 · 12 of 12");
        // With no record to name, the line says instead how to get some.
        QTest::newRow("empty table") << english << 0
                                     << QStringLiteral("No TI's in TILIST.DB: Import TI's (Ctrl+I) or drop files here");
    }
    void statusLineShowsThePosition()
    {
        QFETCH(QLocale, locale);
        QFETCH(int, count);
        QFETCH(QString, shown);
        // Set before the fixture is made, so the form starts with it. The default holds for the
        // whole process, which is why the system's locale is set again at the end.
        QLocale::setDefault(locale);
        FormFixture f;
        f.table->edit();
        // One edit session spans the loop, with each record inserted, named and unlocked in turn.
        // Names start at TI1001, so record 12 is TI1012 in each filled table.
        for (int i = 1; i <= count; ++i) {
            QVERIFY(f.table->insertRecord());
            f.table->assign(TIField::TIName, QStringLiteral("TI%1").arg(1000 + i));
            QVERIFY(f.table->unlockRecord());
        }
        QVERIFY(f.table->endedit());
        if (count)
            QVERIFY(f.table->moveToRecord(12));
        auto* position = f.object<StatusPosition>("PositionLabel");
        QVERIFY(position);
        QTRY_COMPARE(position->text(), shown);
        QVERIFY(position->isVisible());
        // Page Up takes the table from 12 to 11 and the label must follow. Only the start is
        // compared, because the count behind it is written differently from row to row.
        if (count) {
            QTest::keyClick(&f.form(), Qt::Key_PageUp);
            QTRY_VERIFY(position->text().startsWith(QStringLiteral("TI1011 · 11 of ")));
        }
        QLocale::setDefault(QLocale::system());
    }

    // Keys and buttons must leave the same state: the right page on top and the matching Go action
    // checked.
    void pagesByKey()
    {
        FormFixture f;
        addRecords(f);
        auto* pages = f.object<QStackedWidget>("Pages");
        QTest::keyClick(&f.form(), Qt::Key_2, Qt::ControlModifier);
        QCOMPARE(pages->currentWidget()->objectName(), QStringLiteral("Page2"));
        QVERIFY(action(f, "GoPage2")->isChecked());
        // Sent to a field on the second page, to show that the shortcut also works from inside a
        // text field.
        QTest::keyClick(f.object<QWidget>("TIText1"), Qt::Key_1, Qt::ControlModifier);
        QCOMPARE(pages->currentWidget()->objectName(), QStringLiteral("Page1"));
        QVERIFY(action(f, "GoPage1")->isChecked());
        // The buttons keep working beside the keys.
        QTest::mouseClick(f.object<QWidget>("Page2Button"), Qt::LeftButton);
        QVERIFY(action(f, "GoPage2")->isChecked());
    }

    void goToTI_data()
    {
        QTest::addColumn<QString>("typed");
        // No found row leads to 1, where goToTI() starts, so a command that did nothing cannot
        // pass for a hit.
        QTest::addColumn<int>("to"); // 0: not in the table
        QTest::newRow("name") << QStringLiteral("TI400") << 4;
        QTest::newRow("number") << QStringLiteral("400") << 4;
        // Case and blanks do not count, neither around the name nor inside it: " ti 200 " finds
        // TI200. A bare number finds the name with TI in front, so "400" is TI400.
        QTest::newRow("lower case, spaced") << QStringLiteral(" ti 200 ") << 2;
        QTest::newRow("not in the table") << QStringLiteral("2683") << 0;
        QTest::newRow("a title is no name") << QStringLiteral("Title 4") << 0;
    }
    void goToTI()
    {
        QFETCH(QString, typed);
        QFETCH(int, to);
        FormFixture f;
        addRecords(f);
        QVERIFY(f.table->moveToRecord(1));
        f.form();
        // The OK is for the stop box that follows a name not found. After a hit it stays unused,
        // and unanswered() is still 0, because that counts dialogs without an answer and not
        // answers left over. The number of dialogs is therefore checked separately.
        DialogScript::start({ typed, QStringLiteral("OK") });
        QTest::keyClick(&f.form(), Qt::Key_G, Qt::ControlModifier);
        const QList<DialogScript::Shown>& shown = DialogScript::shown();
        QCOMPARE(shown.size(), to ? 1 : 2);
        QCOMPARE(shown.first().kind, QStringLiteral("edit"));
        if (to) {
            QCOMPARE(f.table->currentPosition(), int64_t(to));
            QTRY_COMPARE(f.object<QLineEdit>("TIName")->text(), QStringLiteral("TI%1").arg(100 * to));
        } else {
            QCOMPARE(shown.last().kind, QStringLiteral("stop"));
            QVERIFY2(shown.last().text.contains(QLatin1String("is not in")), qPrintable(shown.last().text));
            // A failed search must leave the table where it was.
            QCOMPARE(f.table->currentPosition(), int64_t(1));
        }
        QCOMPARE(DialogScript::unanswered(), 0);
    }

    // Esc is no search for an empty name: only the one dialog appears, with no stop box behind it,
    // and the table stays on record 3.
    void goToTIClosedGoesNowhere()
    {
        FormFixture f;
        addRecords(f);
        QVERIFY(f.table->moveToRecord(3));
        f.form();
        DialogScript::start({ DialogScript::escape() });
        QTest::keyClick(&f.form(), Qt::Key_G, Qt::ControlModifier);
        QCOMPARE(DialogScript::shown().size(), 1);
        QCOMPARE(f.table->currentPosition(), int64_t(3));
    }

    // Copy takes the selection, or the whole field when nothing is selected.
    void copy()
    {
        FormFixture f;
        addRecords(f);
        QVERIFY(f.table->moveToRecord(2));
        f.form();
        auto* title = f.object<QLineEdit>("TITitle");
        QTRY_COMPARE(title->text(), QStringLiteral("Title 2"));

        title->setFocus();
        // Copy is offered according to where the focus is, so the test waits for the action to
        // catch up before triggering it.
        QTRY_VERIFY(action(f, "EditCopy")->isEnabled());
        // Emptied so that the text below can only come from this copy. Each later check expects a
        // text different from the one before it, so a copy that did nothing would fail there too.
        QGuiApplication::clipboard()->clear();
        action(f, "EditCopy")->trigger();
        QCOMPARE(QGuiApplication::clipboard()->text(), QStringLiteral("Title 2"));

        // The first five characters of "Title 2", which is "Title".
        title->setSelection(0, 5);
        QTest::keyClick(title, Qt::Key_C, Qt::ControlModifier);
        QCOMPARE(QGuiApplication::clipboard()->text(), QStringLiteral("Title"));

        auto* body = f.object<QPlainTextEdit>("TIText");
        body->setFocus();
        QTRY_VERIFY(body->hasFocus());
        QTest::keyClick(body, Qt::Key_C, Qt::ControlModifier);
        QCOMPARE(QGuiApplication::clipboard()->text(), QStringLiteral("Body 2\nsecond line"));
        QTextCursor cursor = body->textCursor();
        // In "Body 2\nsecond line" the line break is character 6, so positions 2 to 9 take "dy 2",
        // the break and "se". QTextCursor::selectedText() would give U+2029 for the break; the
        // clipboard must have a plain newline.
        cursor.setPosition(2);
        cursor.setPosition(9, QTextCursor::KeepAnchor);
        body->setTextCursor(cursor);
        action(f, "EditCopy")->trigger();
        QCOMPARE(QGuiApplication::clipboard()->text(), QStringLiteral("dy 2\nse"));

        // Nothing to copy from a button.
        f.object<QWidget>("AboutButton")->setFocus();
        QTRY_VERIFY(!action(f, "EditCopy")->isEnabled());
    }

    // Ctrl+Q must close the window. It is checked to be visible first, or a form that was never
    // shown would pass.
    void quitClosesTheWindow()
    {
        FormFixture f;
        QVERIFY(f.form().isVisible());
        QTest::keyClick(&f.form(), Qt::Key_Q, Qt::ControlModifier);
        QVERIFY(!f.form().isVisible());
    }

    void importByKey()
    {
        FormFixture f;
        // Esc leaves the pattern dialog and the OK is for the "No Files" box that follows. Only
        // the first dialog is checked, as the test is about the key reaching the import.
        DialogScript::start({ DialogScript::escape(), QStringLiteral("OK") });
        QTest::keyClick(&f.form(), Qt::Key_I, Qt::ControlModifier);
        QVERIFY(f.waitForImport());
        QVERIFY(DialogScript::shown().size() >= 1);
        QCOMPARE(DialogScript::shown().first().title, QStringLiteral("Enter Full Path and Filespec"));
    }

    // Every key of the menus is in the list, beside its command.
    void keyboardShortcutsListsEveryKey()
    {
        FormFixture f;
        DialogScript::start({ QStringLiteral("OK") });
        action(f, "HelpShortcuts")->trigger();
        QCOMPARE(DialogScript::shown().size(), 1);
        const DialogScript::Shown& list = DialogScript::shown().first();
        QCOMPARE(list.kind, QStringLiteral("list"));
        const QStringList lines = list.text.split(u'\n');
        // findChildren() goes down through all levels and so finds actions outside the menus as
        // well. A shortcut added to any action of the form must therefore also be added to the
        // list, or this fails; actions without a key are passed over.
        for (const QAction* a : f.form().findChildren<QAction*>()) {
            for (const QKeySequence& key : a->shortcuts()) {
                // The platform's own spelling of the key, which the list has to use too.
                const QString k = key.toString(QKeySequence::NativeText);
                // Drops the mnemonic mark and the dots that menu texts carry, so "&Open…" would be
                // looked for as "Open".
                const QString command = a->text().remove(u'&').remove(u'…');
                // Command and key must be on the same line; finding both somewhere in the text
                // would not show that they belong together.
                const bool listed = std::any_of(lines.begin(), lines.end(),
                    [&](const QString& line) { return line.contains(command) && line.contains(k); });
                QVERIFY2(listed, qPrintable(command + u' ' + k));
            }
        }
        // Asked for by name and on any line, so these stay listed even if no action has them as
        // its shortcut.
        for (const char* key : { "Alt+Down", "F4", "PgDown", "Ctrl+G" })
            QVERIFY2(list.text.contains(QLatin1String(key)), key);
    }

    void aboutNamesTheVersion()
    {
        FormFixture f;
        DialogScript::start({ QStringLiteral("OK") });
        action(f, "HelpAbout")->trigger();
        QCOMPARE(DialogScript::shown().size(), 1);
        const DialogScript::Shown& about = DialogScript::shown().first();
        QCOMPARE(about.title, QStringLiteral("About TI List"));
        // Asks for the name and two numbers with a dot between them at the very start, as in "TI
        // List 3.14", but for no particular version, so a new release needs no change here.
        QVERIFY2(QRegularExpression(QStringLiteral("^TI List \\d+\\.\\d+")).match(about.text).hasMatch(),
            qPrintable(about.text));
        QCOMPARE(DialogScript::unanswered(), 0);
    }
};

QTEST_MAIN(FormKeysTest)
#include "form_keys_test.moc"
