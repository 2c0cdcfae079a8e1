/*
 * Runs imports end to end through the viewer form and checks the dialogs shown, the table and the
 * form's fields. A test builds its own FormFixture, writes documents into its directory, queues
 * the dialog answers with DialogScript::start() and only then starts the run, by button, by
 * importTIs() or by a drop. The run goes on after that call, so waitForImport() must come before
 * its results are read. DialogScript keeps what each dialog showed, in order, and starts afresh
 * with each start(); unanswered() at 0 means no dialog came up without an answer.
 */
#include "tests/form/FormFixture.h"
#include "form/ImportRunner.h"
#include "form/StatusPosition.h"
#include "import/ImportCommand.h"
#include "paradox/FaultInjection.h"
#include "host/qt/QtHostUi.h"
#include "host/qt/Settings.h"

#include <QLabel>
#include <QLineEdit>
#include <QMimeData>
#include <QPushButton>
#include <QStatusBar>
#include <QUrl>

#include <atomic>
#include <chrono>
#include <thread>

// Whole import runs through the "Import TI's" button, every dialog answered.
class FormImportTest : public QObject {
    Q_OBJECT

private:
    // Sends the drag-enter and the drop that a user's drag would cause, with the paths as file
    // URLs. The dialog script must be started before this, since the drop opens the dialogs, and
    // the caller still has to wait for the import. The enter's acceptance is not looked at here;
    // droppedFilesAreImported() builds its own events for that.
    static void drop(FormFixture& f, const QStringList& paths)
    {
        // The events keep only a pointer to this object. It can live on the stack because
        // sendEvent() delivers at once and returns after the form has handled the event.
        QMimeData data;
        QList<QUrl> urls;
        for (const QString& p : paths)
            urls << QUrl::fromLocalFile(p);
        data.setUrls(urls);
        const QPoint at = f.form().rect().center();
        QDragEnterEvent enter(at, Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
        QCoreApplication::sendEvent(&f.form(), &enter);
        QDropEvent event(at, Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
        QCoreApplication::sendEvent(&f.form(), &event);
    }

private slots:
    // The answers follow the order of the dialogs: Strip CR/LF, Confirm Each File, then, if that
    // was Yes, one answer for each file asked about. The pattern in front and the OK for the
    // results behind are added by runs().
    void runs_data()
    {
        QTest::addColumn<QStringList>("answers"); // after the pattern
        QTest::addColumn<QString>("totals");
        // The result lines stand newest first, so the line for ti1003 comes above that for TI1001.
        // An "@" holds the place of the fixture's directory, which is not known until runs() has
        // made the fixture.
        QTest::addColumn<QStringList>("lines");
        // The table's count after the run, with the one record that runs() puts in beforehand: 1
        // means nothing was imported, 2 that ti1001 was.
        QTest::addColumn<int>("records");
        const QString y = QStringLiteral("Yes"), n = QStringLiteral("No"), c = QStringLiteral("Cancel");
        // The file on which Cancel is pressed is not counted, so the total is Files:0 although
        // three files match.
        QTest::newRow("cancel on the first file")
            << QStringList { n, y, c } << QStringLiteral("Files:0  Imports:0  Fails:0  Skips:0") << QStringList {} << 1;
        // A No counts the file under Files but under none of the other totals, and it leaves no
        // line in the results: three times No gives Files:3 and an empty list.
        QTest::newRow("no to each file") << QStringList { n, y, n, n, n }
                                         << QStringLiteral("Files:3  Imports:0  Fails:0  Skips:0") << QStringList {}
                                         << 1;
        // Yes imports ti1001, No passes over ti1002, Cancel ends the run at ti1003. Two files are
        // counted, one is imported, and the table grows from 1 record to 2.
        QTest::newRow("yes, no, cancel") << QStringList { n, y, y, n, c }
                                         << QStringLiteral("Files:2  Imports:1  Fails:0  Skips:0")
                                         << QStringList { QStringLiteral("TI1001: Imported") } << 2;
        // ti1002 is in the table already, ti1003 is no TI document.
        QTest::newRow("unconfirmed run") << QStringList { y, n }
                                         << QStringLiteral("Files:3  Imports:1  Fails:1  Skips:1")
                                         << QStringList { QStringLiteral("@ti1003.asc: failed"),
                                                QStringLiteral("TI1002: Skipped, Already exists"),
                                                QStringLiteral("TI1001: Imported") }
                                         << 2;
    }
    void runs()
    {
        QFETCH(QStringList, answers);
        QFETCH(QString, totals);
        QFETCH(QStringList, lines);
        QFETCH(int, records);
        FormFixture f;
        // Takes the name that ti1002.asc would bring, so an unconfirmed run has one document to
        // skip.
        f.addRecord(QStringLiteral("TI1002"), QStringLiteral("Imported Before"));
        f.writeDoc(QStringLiteral("ti1001.asc"), 1001, QStringLiteral("Network Install"), QStringLiteral("Body."));
        f.writeDoc(QStringLiteral("ti1002.asc"), 1002, QStringLiteral("Printing"), QStringLiteral("Body."));
        f.writeRaw(QStringLiteral("ti1003.asc"), "not a TI document\r\n");
        for (QString& line : lines)
            line.replace(u'@', f.dir() + u'/');

        const QString pattern = f.path(QStringLiteral("ti*.asc"));
        // For "yes, no, cancel" this makes seven answers: the pattern, the five of the row and OK.
        // They have to be queued before the click, which brings up the first dialog.
        DialogScript::start(QStringList { pattern } + answers + QStringList { QStringLiteral("OK") });
        QTest::mouseClick(f.object<QPushButton>("ImportButton"), Qt::LeftButton);
        QVERIFY(f.waitForImport());
        QCOMPARE(DialogScript::unanswered(), 0);

        const QList<DialogScript::Shown>& shown = DialogScript::shown();
        // The pattern, the two questions and the results make four, even when no file is asked
        // about. The check also guards the at() calls below.
        QVERIFY(shown.size() >= 4);
        QCOMPARE(shown.at(0).kind, QStringLiteral("edit"));
        QCOMPARE(shown.at(0).title, QStringLiteral("Enter Full Path and Filespec"));
        // The text is what the box offered when it opened, not what the script typed into it. No
        // pattern has matched yet in this fixture, so it is the built-in default.
        QCOMPARE(shown.at(0).text, QStringLiteral("c:\\download\\pw4ti\\ti*.asc"));
        QCOMPARE(shown.at(1).title, QStringLiteral("Strip CR/LF"));
        QCOMPARE(shown.at(1).text, QStringLiteral("Do you want CR/LF's stripped so text is full width (unformatted)?"));
        QCOMPARE(shown.at(2).title, QStringLiteral("Confirm Each File"));
        // Only with Confirm Each File on is the fourth dialog a question about a file; otherwise
        // it is already the results list. That the question names ti1001.asc also shows that the
        // files are taken in order of name.
        if (answers.at(1) == u"Yes") {
            QCOMPARE(shown.at(3).kind, QStringLiteral("yesNoCancel"));
            QCOMPARE(shown.at(3).title, QStringLiteral("Confirm Import"));
            QCOMPARE(shown.at(3).text,
                QStringLiteral("Import ") + f.path(QStringLiteral("ti1001.asc")) + QStringLiteral(" ?"));
        }
        // The results come last whatever number of files was asked about, so they are found from
        // the end.
        const DialogScript::Shown& results = shown.last();
        QCOMPARE(results.kind, QStringLiteral("list"));
        QCOMPARE(results.title, totals);
        QCOMPARE(results.text, lines.join(u'\n'));
        // The command must still hold the same totals after the list has been closed.
        QCOMPARE(f.form().importCommand().totalsTitle(), totals);

        QCOMPARE(f.table->recordCount(), int64_t(records));
        // The title list has to take in the run's new records too, not just the table.
        QCOMPARE(f.object<TitleList>("TiTitleList")->count(), records);
        // The fields show where the run left the table.
        QTRY_COMPARE(f.object<QLineEdit>("TIName")->text(), f.table->current().TIName);
    }

    // Each failed line shows its reason beside it; the others show none.
    void resultsShowWhyEachDocumentFailed()
    {
        // One document that imports and two that fail for different reasons, so a reason put
        // beside the wrong line would show.
        FormFixture f;
        f.writeDoc(QStringLiteral("ti1001.asc"), 1001, QStringLiteral("Network Install"), QStringLiteral("Body."));
        f.writeRaw(QStringLiteral("ti1002.asc"), "PRODUCT : Widget Studio No : 2\r\n");
        f.writeRaw(QStringLiteral("ti1003.asc"), "");
        DialogScript::start(
            { f.path(QStringLiteral("ti*.asc")), QStringLiteral("No"), QStringLiteral("No"), QStringLiteral("OK") });
        f.form().importTIs();
        QVERIFY(f.waitForImport());
        QCOMPARE(DialogScript::unanswered(), 0);
        const DialogScript::Shown& results = DialogScript::shown().last();
        QCOMPARE(results.kind, QStringLiteral("list"));
        QCOMPARE(results.title, QStringLiteral("Files:3  Imports:1  Fails:2  Skips:0"));
        QCOMPARE(results.text,
            QStringList({ f.path(QStringLiteral("ti1003.asc")) + QStringLiteral(": failed"),
                            f.path(QStringLiteral("ti1002.asc")) + QStringLiteral(": failed"),
                            QStringLiteral("TI1001: Imported") })
                .join(u'\n'));
        // The entries run parallel to the lines of the text, newest first: the empty ti1003.asc,
        // then ti1002.asc, then the imported TI1001 with an empty entry.
        QCOMPARE(results.beside,
            (QStringList {
                QStringLiteral("the file has no text"), QStringLiteral("the product line has no NUMBER"), QString() }));
    }

    // The run's records may not be on disk: they count as failed, and after
    // the results a stop box says why.
    void aFailedSyncIsShownInAStopBox()
    {
        FormFixture f;
        f.writeDoc(QStringLiteral("ti1001.asc"), 1001, QStringLiteral("Network Install"), QStringLiteral("Body."));
        // The first sync marks the table as being written; the second, at the
        // end of the run, is the memo file's.
        paradox::testing::Faults faults;
        // Only the second sync fails, so the run gets as far as storing its document. The faults
        // are put in force after the fixture and the document are set up, and being declared later
        // than the fixture, the guard is destroyed before it.
        faults.failSync = 2;
        faults.error = EIO;
        const paradox::testing::ScopedFaults failing(faults);
        // One answer more than a normal unconfirmed run: the last OK is for the stop box.
        DialogScript::start({ f.path(QStringLiteral("ti1001.asc")), QStringLiteral("No"), QStringLiteral("No"),
            QStringLiteral("OK"), QStringLiteral("OK") });
        f.form().importTIs();
        QVERIFY(f.waitForImport());
        QCOMPARE(DialogScript::unanswered(), 0);
        const QList<DialogScript::Shown>& shown = DialogScript::shown();
        QCOMPARE(shown.size(), 5);
        // The document may not be stored: it is not counted as imported.
        QCOMPARE(shown.at(3).title, QStringLiteral("Files:1  Imports:0  Fails:1  Skips:0"));
        QCOMPARE(shown.at(4).kind, QStringLiteral("stop"));
        QCOMPARE(shown.at(4).title, QStringLiteral("Import TI's"));
        // The message names the table first, then the memo file whose sync failed, then the
        // system's text for EIO.
        QCOMPARE(shown.at(4).text,
            QStringLiteral("TILIST.DB may not be on disk: TILIST.MB: cannot sync: Input/output error"));
    }

    // Files and a folder dropped on the form: the two questions, no pattern, then the run.
    void droppedFilesAreImported()
    {
        FormFixture f;
        f.writeDoc(QStringLiteral("ti1001.asc"), 1001, QStringLiteral("Network Install"), QStringLiteral("Body."));
        QDir().mkpath(f.path(QStringLiteral("more")));
        f.writeDoc(QStringLiteral("more/ti1002.asc"), 1002, QStringLiteral("Printing"), QStringLiteral("Body."));
        f.writeDoc(QStringLiteral("more/ti1003.asc"), 1003, QStringLiteral("Fonts"), QStringLiteral("Body."));
        QMimeData data;
        // The folder stands for the documents in it: ti1001.asc by itself and two from "more" give
        // the Files:3 below.
        data.setUrls({ QUrl::fromLocalFile(f.path(QStringLiteral("ti1001.asc"))),
            QUrl::fromLocalFile(f.path(QStringLiteral("more"))) });
        ViewerForm& form = f.form();
        const QPoint at = form.rect().center();
        QDragEnterEvent enter(at, Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
        QCoreApplication::sendEvent(&form, &enter);
        // Checked here because a widget that does not accept the enter is sent no drop in a real
        // drag. sendEvent() would deliver the drop all the same, so the rest of the test could not
        // tell.
        QVERIFY(enter.isAccepted());
        // No answer for a pattern: the dropped paths take its place, so Strip CR/LF is the first
        // dialog.
        DialogScript::start({ QStringLiteral("No"), QStringLiteral("No"), QStringLiteral("OK") });
        QDropEvent drop(at, Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
        QCoreApplication::sendEvent(&form, &drop);
        QVERIFY(f.waitForImport());
        QCOMPARE(DialogScript::unanswered(), 0);
        const QList<DialogScript::Shown>& shown = DialogScript::shown();
        QCOMPARE(shown.size(), 3);
        QCOMPARE(shown.at(0).title, QStringLiteral("Strip CR/LF"));
        QCOMPARE(shown.at(1).title, QStringLiteral("Confirm Each File"));
        QCOMPARE(shown.at(2).title, QStringLiteral("Files:3  Imports:3  Fails:0  Skips:0"));
        QCOMPARE(f.table->recordCount(), int64_t(3));

        // Anything but files is not taken.
        QMimeData text;
        // Plain text carries no URLs, so the form must leave this enter unaccepted.
        text.setText(QStringLiteral("not files"));
        QDragEnterEvent other(at, Qt::CopyAction, &text, Qt::LeftButton, Qt::NoModifier);
        QCoreApplication::sendEvent(&form, &other);
        QVERIFY(!other.isAccepted());
    }

    // The dialog starts from the pattern that matched last; dismissed, it
    // leaves the empty pattern: "No Files", no questions, nothing imported.
    void dismissedPatternImportsNothing_data()
    {
        // Each value is an answer that tells the script how to leave the dialog instead of what to
        // type.
        QTest::addColumn<QString>("dismiss");
        QTest::newRow("Cancel") << DialogScript::press(QStringLiteral("Cancel"));
        QTest::newRow("Esc") << DialogScript::escape();
        QTest::newRow("close box") << DialogScript::closeBox();
    }
    void dismissedPatternImportsNothing()
    {
        QFETCH(QString, dismiss);
        FormFixture f;
        f.writeDoc(QStringLiteral("ti1001.asc"), 1001, QStringLiteral("Network Install"), QStringLiteral("Body."));
        f.writeDoc(QStringLiteral("ti1002.asc"), 1002, QStringLiteral("Printing"), QStringLiteral("Body."));
        // Names only one of the two documents. The first run so leaves ti1002.asc behind, and a
        // dismissed dialog that imported the directory after all would raise the count to 2.
        const QString pattern = f.path(QStringLiteral("ti1001.asc"));
        DialogScript::start({ pattern, QStringLiteral("No"), QStringLiteral("No"), QStringLiteral("OK") });
        f.form().importTIs();
        QVERIFY(f.waitForImport());
        // Nothing has matched before the first run, so the default is offered; the second run must
        // offer this pattern instead.
        QCOMPARE(DialogScript::shown().at(0).text, QString::fromLatin1(ImportCommand::defaultFilespec));
        QCOMPARE(f.table->recordCount(), int64_t(1));

        // The second answer closes the "No Files" box. A dismissed dialog must lead straight to
        // it, without the two questions.
        DialogScript::start({ dismiss, QStringLiteral("OK") });
        f.form().importTIs();
        QVERIFY(f.waitForImport());
        QCOMPARE(DialogScript::unanswered(), 0);
        const QList<DialogScript::Shown>& shown = DialogScript::shown();
        QCOMPARE(shown.size(), 2);
        QCOMPARE(shown.at(0).text, pattern);
        QCOMPARE(shown.at(1).kind, QStringLiteral("stop"));
        QCOMPARE(shown.at(1).title, QStringLiteral("No Files"));
        // The text ends in a blank because the pattern that follows it is empty.
        QCOMPARE(shown.at(1).text, QStringLiteral("No files found matching "));
        QCOMPARE(f.table->recordCount(), int64_t(1));
    }

    // Enter, Enter runs unattended; Strip CR/LF offers the last run's answer, kept for the next session.
    void questionsOfferTheirDefaults()
    {
        FormFixture f;
        f.writeDoc(QStringLiteral("ti1001.asc"), 1001, QStringLiteral("Network Install"), QStringLiteral("Body."));
        QStringList enter;
        // Each run offers what the one before answered. The first has nothing kept and offers No;
        // it is answered Yes, so the second offers Yes; that is answered No, so the third offers
        // No again. Confirm Each File is answered No throughout and offers No each time.
        for (const QString& strip : { QStringLiteral("Yes"), QStringLiteral("No"), QStringLiteral("No") }) {
            DialogScript::start(
                { f.path(QStringLiteral("ti1001.asc")), strip, QStringLiteral("No"), QStringLiteral("OK") });
            f.form().importTIs();
            QVERIFY(f.waitForImport());
            QCOMPARE(DialogScript::unanswered(), 0);
            const QList<DialogScript::Shown>& shown = DialogScript::shown();
            QCOMPARE(shown.at(1).title, QStringLiteral("Strip CR/LF"));
            QCOMPARE(shown.at(2).title, QStringLiteral("Confirm Each File"));
            // Joins the button that Enter would press in each of the two questions, such as
            // "Yes/No" for the second run.
            enter << shown.at(1).enter + u'/' + shown.at(2).enter;
            // Looked at after a Yes only: a key that was never written also reads as false, so the
            // same check after a No would prove nothing.
            if (strip == u"Yes")
                QVERIFY(Settings::open()->value(QStringLiteral("import/stripCRLF")).toBool());
        }
        QCOMPARE(enter, (QStringList { QStringLiteral("No/No"), QStringLiteral("Yes/No"), QStringLiteral("No/No") }));
    }

    // A dropped name is that file, whatever it holds: "*" and "[" are no wildcards.
    void droppedPathsAreTakenAsNamed()
    {
        FormFixture f;
        // Read as wildcards, "*.asc" would match all four documents, and "a[1].asc" would match
        // a1.asc but not the file of that very name. The other two documents are there to be
        // caught by such a reading. Windows allows no "*" in a file name, so this test needs
        // another file system.
        const QString star = f.writeDoc(QStringLiteral("*.asc"), 1001, QStringLiteral("Star"), QStringLiteral("Body."));
        const QString bracket
            = f.writeDoc(QStringLiteral("a[1].asc"), 1002, QStringLiteral("Bracket"), QStringLiteral("Body."));
        f.writeDoc(QStringLiteral("ti1003.asc"), 1003, QStringLiteral("Other"), QStringLiteral("Body."));
        f.writeDoc(QStringLiteral("a1.asc"), 1004, QStringLiteral("Other too"), QStringLiteral("Body."));
        DialogScript::start({ QStringLiteral("No"), QStringLiteral("No"), QStringLiteral("OK") });
        drop(f, { star, bracket });
        QVERIFY(f.waitForImport());
        QCOMPARE(DialogScript::unanswered(), 0);
        QCOMPARE(DialogScript::shown().size(), 3);
        QCOMPARE(DialogScript::shown().last().title, QStringLiteral("Files:2  Imports:2  Fails:0  Skips:0"));
        // Sorted because the test asks which documents came in, not in what order they are stored.
        // The count of two alone would not show that they are the right ones.
        QStringList titles = f.titles();
        titles.sort();
        QCOMPARE(titles, (QStringList { QStringLiteral("Bracket"), QStringLiteral("Star") }));
    }

    // Of several names, those that match nothing are told once, after the
    // results; a single name still gets its "No Files" box.
    void droppedNamesThatMatchNothingAreToldAfterTheResults()
    {
        FormFixture f;
        const QString there = f.writeDoc(
            QStringLiteral("ti1001.asc"), 1001, QStringLiteral("Network Install"), QStringLiteral("Body."));
        // Neither this file nor lost.asc is written. They are dropped on either side of the one
        // that exists, so a missing name must not end the run.
        const QString gone = f.path(QStringLiteral("gone.asc"));
        const QString lost = f.path(QStringLiteral("lost.asc"));
        DialogScript::start({ QStringLiteral("No"), QStringLiteral("No"), QStringLiteral("OK"), QStringLiteral("OK") });
        drop(f, { gone, there, lost });
        QVERIFY(f.waitForImport());
        QCOMPARE(DialogScript::unanswered(), 0);
        QStringList titles;
        // Kind and title in one string let a single comparison check the kinds, the titles and the
        // order of the dialogs.
        for (const DialogScript::Shown& s : DialogScript::shown())
            titles << s.kind + u' ' + s.title;
        QCOMPARE(titles,
            (QStringList { QStringLiteral("question Strip CR/LF"), QStringLiteral("question Confirm Each File"),
                QStringLiteral("list Files:1  Imports:1  Fails:0  Skips:0"), QStringLiteral("list No Files") }));
        // One line for each missing name, in the order of the drop.
        QCOMPARE(DialogScript::shown().last().text,
            QStringLiteral("No files found matching ") + gone + QStringLiteral("\nNo files found matching ") + lost);

        // With nothing at all to import, neither question is asked: one stop box, so one answer.
        DialogScript::start({ QStringLiteral("OK") });
        drop(f, { gone });
        QVERIFY(f.waitForImport());
        QCOMPARE(DialogScript::shown().size(), 1);
        QCOMPARE(DialogScript::shown().at(0).kind, QStringLiteral("stop"));
        QCOMPARE(DialogScript::shown().at(0).title, QStringLiteral("No Files"));
        QCOMPARE(DialogScript::shown().at(0).text, QStringLiteral("No files found matching ") + gone);
    }

    // The record already in the table makes the run skip its only document, and the message about
    // that must still stand in the status line when the run is over. It is polled because it may
    // arrive after the run has ended.
    void statusLineShowsTheLatestMessage()
    {
        FormFixture f;
        f.addRecord(QStringLiteral("TI1001"), QStringLiteral("Imported Before"));
        f.writeDoc(QStringLiteral("ti1001.asc"), 1001, QStringLiteral("Network Install"), QStringLiteral("Body."));
        DialogScript::start(
            { f.path(QStringLiteral("ti1001.asc")), QStringLiteral("No"), QStringLiteral("No"), QStringLiteral("OK") });
        f.form().importTIs();
        QVERIFY(f.waitForImport());
        QTRY_COMPARE(f.form().statusBar()->currentMessage(),
            QStringLiteral("Entry already exists: TI1001 entry already exists in file"));
    }

    // While a run goes, the status line is the run's; the position comes back after it.
    void positionGivesWayToTheRun()
    {
        FormFixture f;
        f.addRecord(QStringLiteral("TI1002"), QStringLiteral("Imported Before"));
        f.writeDoc(QStringLiteral("ti1001.asc"), 1001, QStringLiteral("Network Install"), QStringLiteral("Body."));
        auto* position = f.object<StatusPosition>("PositionLabel");
        // A new record goes to the end of the table, so TI1002 is at 1 now and TI1001 will be at 2
        // after the run, although its name sorts first.
        QTRY_COMPARE(position->text(), QStringLiteral("TI1002 · 1 of 1"));
        QVERIFY(position->isVisible());

        // Held before its one file: the run has the status line, the position is gone.
        std::atomic<bool> reached = false;
        // Atomic because the hook waits on another thread than this one, which goes on running the
        // event loop meanwhile. It must become true before waitForImport(), or the hook would
        // never return.
        std::atomic<bool> released = false;
        f.form().importRunner().setBeforeFile([&](qint64) {
            reached = true;
            while (!released)
                std::this_thread::sleep_for(std::chrono::milliseconds(1));
        });
        DialogScript::start(
            { f.path(QStringLiteral("ti*.asc")), QStringLiteral("No"), QStringLiteral("No"), QStringLiteral("OK") });
        f.form().importTIs();
        // Once the hook is reached, the questions are behind and the run is held. The position
        // must be hidden by then, so it is checked at once, while the progress text is given time
        // to appear.
        QTRY_VERIFY(reached);
        QVERIFY(!position->isVisible());
        QTRY_VERIFY(f.object<QLabel>("ImportProgressText")->isVisible());
        released = true;
        QVERIFY(f.waitForImport());
        QCOMPARE(DialogScript::unanswered(), 0);
        QVERIFY(position->isVisible());
        QTRY_COMPARE(position->text(), QStringLiteral("TI1001 · 2 of 2"));
    }
};

// Makes a main() with a QApplication, which widgets need. The .moc is included below because the
// Q_OBJECT class is defined in this source file, not in a header.
QTEST_MAIN(FormImportTest)
#include "form_import_test.moc"
