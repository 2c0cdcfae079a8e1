#include "host/qt/DialogScript.h"
#include "host/qt/PatternDialog.h"
#include "host/qt/QtHostUi.h"

#include <QAction>
#include <QApplication>
#include <QClipboard>
#include <QComboBox>
#include <QContextMenuEvent>
#include <QElapsedTimer>
#include <QLabel>
#include <QMainWindow>
#include <QMenu>
#include <QMessageBox>
#include <QPushButton>
#include <QStatusBar>
#include <QTableView>
#include <QTemporaryDir>
#include <QTest>
#include <QTextDocumentFragment>

// The Qt dialogs answered as a user would, and the throttled status line.
class QtHostUiTest : public QObject {
    Q_OBJECT

private slots:
    void cleanup() { DialogScript::stop(); }

    void answers_data()
    {
        QTest::addColumn<QString>("kind");
        QTest::addColumn<QString>("given");
        QTest::addColumn<QString>("answer");
        const QString esc = DialogScript::escape();
        QTest::newRow("question yes") << "question"
                                      << "Yes"
                                      << "Yes";
        QTest::newRow("question no") << "question"
                                     << "No"
                                     << "No";
        QTest::newRow("question closed") << "question" << esc << "No";
        QTest::newRow("three yes") << "yesNoCancel"
                                   << "Yes"
                                   << "Yes";
        QTest::newRow("three no") << "yesNoCancel"
                                  << "No"
                                  << "No";
        QTest::newRow("three cancel") << "yesNoCancel"
                                      << "Cancel"
                                      << "Cancel";
        QTest::newRow("three closed") << "yesNoCancel" << esc << "Cancel";
        QTest::newRow("stop ok") << "stop"
                                 << "OK"
                                 << "";
        QTest::newRow("stop closed") << "stop" << esc << "";
    }
    void answers()
    {
        QFETCH(QString, kind);
        QFETCH(QString, given);
        QFETCH(QString, answer);
        QtHostUi ui;
        DialogScript::start({ given });
        QString got;
        if (kind == u"question")
            got = ui.msgQuestion(QStringLiteral("Title"), QStringLiteral("Text?"));
        else if (kind == u"yesNoCancel")
            got = ui.msgYesNoCancel(QStringLiteral("Title"), QStringLiteral("Text?"));
        else
            ui.msgStop(QStringLiteral("Title"), QStringLiteral("Text?"));
        QCOMPARE(got, answer);
        QCOMPARE(DialogScript::unanswered(), 0);
        QCOMPARE(DialogScript::shown().size(), 1);
        QCOMPARE(DialogScript::shown().first().kind, kind);
        QCOMPARE(DialogScript::shown().first().title, QStringLiteral("Title"));
        QCOMPARE(DialogScript::shown().first().text, QStringLiteral("Text?"));
    }

    void editLine_data()
    {
        QTest::addColumn<QString>("given");
        QTest::addColumn<QString>("kept");
        QTest::newRow("OK keeps the edit") << "/tmp/ti*.asc"
                                           << "/tmp/ti*.asc";
        QTest::newRow("OK on an emptied line") << ""
                                               << "";
        QTest::newRow("closing keeps the value") << DialogScript::escape() << "c:\\ti*.asc";
    }
    void editLine()
    {
        QFETCH(QString, given);
        QFETCH(QString, kept);
        QtHostUi ui;
        DialogScript::start({ given });
        QString value = QStringLiteral("c:\\ti*.asc");
        ui.view(value, QStringLiteral("Enter Full Path and Filespec"));
        QCOMPARE(value, kept);
        QCOMPARE(DialogScript::shown().first().text, QStringLiteral("c:\\ti*.asc"));
    }

    // The pattern dialog starts at the value given the first time, then at the
    // last line whose search matched; it offers the patterns that matched and
    // the value given. Dismissed in any way, it leaves the empty pattern.
    void patternDialogKeepsRecentPatterns()
    {
        QTemporaryDir dir;
        PatternDialog::setSettingsFile(dir.filePath(QStringLiteral("settings.ini")));
        QtHostUi ui;
        const QString title = QStringLiteral("Enter Full Path and Filespec");
        const QString start = QStringLiteral("c:\\download\\pw4ti\\ti*.asc");
        DialogScript::start({ QStringLiteral("docs0/ti*.asc") });
        QCOMPARE(ui.viewPatterns(start, title), QStringList { QStringLiteral("docs0/ti*.asc") });
        QCOMPARE(DialogScript::shown().first().text, start);
        ui.patternsMatched(true);
        for (int i = 1; i < 12; ++i) {
            DialogScript::start({ QStringLiteral("docs%1/ti*.asc").arg(i) });
            QCOMPARE(ui.viewPatterns(start, title), QStringList { QStringLiteral("docs%1/ti*.asc").arg(i) });
            QCOMPARE(DialogScript::shown().first().text, QStringLiteral("docs%1/ti*.asc").arg(i - 1));
            ui.patternsMatched(true);
        }
        // Used again: to the front, once.
        DialogScript::start({ QStringLiteral("docs5/ti*.asc") });
        ui.viewPatterns(start, title);
        ui.patternsMatched(true);
        // A line that matched nothing is not kept.
        DialogScript::start({ QStringLiteral("typo/ti*.asc") });
        ui.viewPatterns(start, title);
        ui.patternsMatched(false);
        // Dismissed: nothing to search, and nothing remembered.
        for (const QString& dismiss :
            { DialogScript::escape(), DialogScript::closeBox(), DialogScript::press(QStringLiteral("Cancel")) }) {
            DialogScript::start({ dismiss });
            QCOMPARE(ui.viewPatterns(start, title), QStringList { QString() });
            QCOMPARE(DialogScript::unanswered(), 0);
            QCOMPARE(DialogScript::shown().first().text, QStringLiteral("docs5/ti*.asc"));
            QCOMPARE(DialogScript::shown().first().kind, QStringLiteral("edit"));
            ui.patternsMatched(false);
        }

        const QStringList expected { QStringLiteral("docs5/ti*.asc"), QStringLiteral("docs11/ti*.asc"),
            QStringLiteral("docs10/ti*.asc"), QStringLiteral("docs9/ti*.asc"), QStringLiteral("docs8/ti*.asc"),
            QStringLiteral("docs7/ti*.asc"), QStringLiteral("docs6/ti*.asc"), QStringLiteral("docs4/ti*.asc"),
            QStringLiteral("docs3/ti*.asc"), QStringLiteral("docs2/ti*.asc") };
        QCOMPARE(PatternDialog::recent(), expected);
        PatternDialog dialog(start, title);
        auto* line = dialog.findChild<QComboBox*>(QStringLiteral("PatternLine"));
        QVERIFY(line);
        QCOMPARE(line->currentText(), expected.first());
        QStringList offered;
        for (int i = 0; i < line->count(); ++i)
            offered.append(line->itemText(i));
        QCOMPARE(offered, expected + QStringList { start });
        line->setCurrentIndex(2);
        QCOMPARE(dialog.text(), QStringLiteral("docs10/ti*.asc"));
        QVERIFY(dialog.findChild<QPushButton*>(QStringLiteral("BrowseButton")));
        QStringList buttons;
        for (const QPushButton* b : dialog.findChildren<QPushButton*>())
            buttons.append(b->text().remove(u'&'));
        QVERIFY2(buttons.contains(QStringLiteral("OK")) && buttons.contains(QStringLiteral("Cancel")),
            qPrintable(buttons.join(u',')));
        PatternDialog::setSettingsFile({});
    }

    // What Browse… fills in.
    void browsedPatterns()
    {
        QCOMPARE(
            PatternDialog::withFolder(QStringLiteral("c:\\download\\pw4ti\\ti*.asc"), QStringLiteral("/home/u/tis")),
            QStringLiteral("/home/u/tis/ti*.asc"));
        QCOMPARE(PatternDialog::withFolder(QStringLiteral("/old/one.asc"), QStringLiteral("/home/u/tis")),
            QStringLiteral("/home/u/tis"));
        QCOMPARE(PatternDialog::ofFiles({ QStringLiteral("/a/ti1.asc") }), QStringLiteral("/a/ti1.asc"));
        const QString two = PatternDialog::ofFiles({ QStringLiteral("/a/ti1.asc"), QStringLiteral("/b/my ti2.asc") });
        QCOMPARE(two, QStringLiteral("\"/a/ti1.asc\" \"/b/my ti2.asc\""));
        QCOMPARE(PatternDialog::patternsOf(two),
            (QStringList { QStringLiteral("/a/ti1.asc"), QStringLiteral("/b/my ti2.asc") }));
        QCOMPARE(
            PatternDialog::patternsOf(QStringLiteral("docs/ti*.asc")), QStringList { QStringLiteral("docs/ti*.asc") });
    }

    void listShowsTheLinesUnderTheTitle()
    {
        QtHostUi ui;
        DialogScript::start({ QStringLiteral("OK") });
        const QStringList lines { QStringLiteral("TI2: Skipped, Already exists"), QStringLiteral("TI1: Imported") };
        ui.view(lines, QStringLiteral("Files:2  Imports:1  Fails:0  Skips:1"));
        QCOMPARE(DialogScript::unanswered(), 0);
        QCOMPARE(DialogScript::shown().first().title, QStringLiteral("Files:2  Imports:1  Fails:0  Skips:1"));
        QCOMPARE(DialogScript::shown().first().text, lines.join(u'\n'));
    }

    // The results: each line as it is, its reason beside it and as its tooltip;
    // with no reason at all, no column for them.
    void resultsShowTheReasonsBesideTheLines_data()
    {
        QTest::addColumn<QStringList>("reasons");
        QTest::addColumn<bool>("column");
        QTest::newRow("a failed line") << QStringList { QStringLiteral("is a directory"), QString() } << true;
        QTest::newRow("none failed") << QStringList { QString(), QString() } << false;
    }
    void resultsShowTheReasonsBesideTheLines()
    {
        QFETCH(QStringList, reasons);
        QFETCH(bool, column);
        QtHostUi ui;
        const QStringList lines { QStringLiteral("/docs/ti2.asc: failed"), QStringLiteral("TI1: Imported") };
        bool columnShown = !column;
        QStringList tips;
        QTimer::singleShot(0, this, [&] {
            auto* list = QApplication::activeModalWidget()->findChild<QTableView*>(QStringLiteral("ResultList"));
            QVERIFY(list);
            columnShown = !list->isColumnHidden(1);
            for (int row = 0; row < list->model()->rowCount(); ++row)
                tips << list->model()->index(row, 0).data(Qt::ToolTipRole).toString();
        });
        DialogScript::start({ QStringLiteral("OK") });
        ui.viewResults(lines, reasons, QStringLiteral("Files:2  Imports:1  Fails:1  Skips:0"));
        QCOMPARE(DialogScript::unanswered(), 0);
        const DialogScript::Shown& shown = DialogScript::shown().first();
        QCOMPARE(shown.kind, QStringLiteral("list"));
        QCOMPARE(shown.title, QStringLiteral("Files:2  Imports:1  Fails:1  Skips:0"));
        QCOMPARE(shown.text, lines.join(u'\n'));
        QCOMPARE(shown.beside, reasons);
        QCOMPARE(columnShown, column);
        // A tooltip is taken for markup when it looks like some: the reason is
        // handed over as markup of its plain text.
        QStringList tipTexts;
        for (const QString& tip : tips)
            tipTexts << QTextDocumentFragment::fromHtml(tip).toPlainText();
        QCOMPARE(tipTexts, reasons);
    }

    // A file name or a title with markup in it is shown as the text it is.
    void namesAndTitlesAreShownAsPlainText_data()
    {
        QTest::addColumn<QString>("kind");
        for (const char* kind : { "stop", "question", "yesNoCancel", "edit", "patterns", "list", "results" })
            QTest::newRow(kind) << QString::fromLatin1(kind);
    }
    void namesAndTitlesAreShownAsPlainText()
    {
        QFETCH(QString, kind);
        const QString marked = QStringLiteral("TI1: <b>Bold</b> <img src=\"x.png\">");
        QtHostUi ui;
        QList<Qt::TextFormat> formats;
        QString tip;
        QTimer::singleShot(0, this, [&] {
            QWidget* dialog = QApplication::activeModalWidget();
            QVERIFY(dialog);
            if (auto* box = qobject_cast<QMessageBox*>(dialog))
                formats << box->textFormat();
            for (const QLabel* label : dialog->findChildren<QLabel*>()) {
                if (label->text().contains(QStringLiteral("<b>")))
                    formats << label->textFormat();
            }
            if (auto* list = dialog->findChild<QTableView*>(QStringLiteral("ResultList")))
                tip = list->model()->index(0, 0).data(Qt::ToolTipRole).toString();
        });
        DialogScript::start({ DialogScript::escape() });
        QString value = marked;
        if (kind == u"stop")
            ui.msgStop(QStringLiteral("Import TI's"), QStringLiteral("Cannot read ") + marked);
        else if (kind == u"question")
            ui.msgQuestion(QStringLiteral("Import Running"), marked);
        else if (kind == u"yesNoCancel")
            ui.msgYesNoCancel(
                QStringLiteral("Confirm Import"), QStringLiteral("Import ") + marked + QStringLiteral(" ?"));
        else if (kind == u"edit")
            ui.view(value, marked);
        else if (kind == u"patterns")
            ui.viewPatterns(QStringLiteral("*.asc"), marked);
        else if (kind == u"list")
            ui.view(QStringList { marked }, marked);
        else
            ui.viewResults(QStringList { marked }, QStringList { marked }, marked);
        QVERIFY2(!formats.isEmpty(), "the markup is shown somewhere");
        if (kind == u"results")
            QCOMPARE(QTextDocumentFragment::fromHtml(tip).toPlainText(), marked);
        for (const Qt::TextFormat format : formats)
            QCOMPARE(format, Qt::PlainText);
    }

    // Enter gives the answer chosen as the default, whichever it is.
    void enterGivesTheDefaultAnswer_data()
    {
        QTest::addColumn<int>("defaultAnswer");
        QTest::addColumn<QString>("answer");
        QTest::newRow("No") << int(HostUi::DefaultAnswer::No) << "No";
        QTest::newRow("Yes") << int(HostUi::DefaultAnswer::Yes) << "Yes";
    }
    void enterGivesTheDefaultAnswer()
    {
        QFETCH(int, defaultAnswer);
        QFETCH(QString, answer);
        QtHostUi ui;
        HostUi& host = ui;
        QTimer::singleShot(0, this, [] {
            QWidget* box = QApplication::activeModalWidget();
            QVERIFY(box);
            QTest::keyClick(box, Qt::Key_Return);
        });
        QCOMPARE(host.msgQuestionWithDefault(QStringLiteral("Confirm Each File"), QStringLiteral("Confirm?"),
                     HostUi::DefaultAnswer(defaultAnswer)),
            answer);
    }

    // Ctrl+C and the context menu copy the selected lines, or all of them,
    // each with its reason after a tab.
    void resultListCopiesItsLines()
    {
        QtHostUi ui;
        QGuiApplication::clipboard()->setText(QStringLiteral("before"));
        QStringList copied;
        QTimer::singleShot(0, this, [&] {
            QWidget* dialog = QApplication::activeModalWidget();
            QVERIFY(dialog);
            auto* list = dialog->findChild<QTableView*>(QStringLiteral("ResultList"));
            QVERIFY(list);
            list->setFocus();
            const auto copy = [&] {
                QTest::keyClick(list, Qt::Key_C, Qt::ControlModifier);
                copied << QGuiApplication::clipboard()->text();
            };
            copy();
            list->selectionModel()->select(
                list->model()->index(2, 0), QItemSelectionModel::Select | QItemSelectionModel::Rows);
            list->selectionModel()->select(
                list->model()->index(0, 0), QItemSelectionModel::Select | QItemSelectionModel::Rows);
            copy();
            // The menu offers both: Copy All takes every line whatever is selected.
            QGuiApplication::clipboard()->clear();
            QTimer::singleShot(0, this, [&] {
                auto* menu = qobject_cast<QMenu*>(QApplication::activePopupWidget());
                QVERIFY(menu);
                QStringList texts;
                for (QAction* a : menu->actions())
                    texts << a->text();
                QCOMPARE(texts,
                    (QStringList { QStringLiteral("Copy"), QStringLiteral("Copy All"), QStringLiteral("Select All") }));
                menu->actions().at(1)->trigger();
                menu->close();
            });
            QContextMenuEvent menuEvent(
                QContextMenuEvent::Mouse, QPoint(5, 5), list->viewport()->mapToGlobal(QPoint(5, 5)));
            QCoreApplication::sendEvent(list->viewport(), &menuEvent);
            copied << QGuiApplication::clipboard()->text();
            dialog->close();
        });
        ui.viewResults({ QStringLiteral("TI1001: Imported"), QStringLiteral("/docs/ti2.asc: failed"),
                           QStringLiteral("TI1003: Imported") },
            { QString(), QStringLiteral("no NUMBER"), QString() },
            QStringLiteral("Files:3  Imports:2  Fails:1  Skips:0"));
        const QString all = QStringLiteral("TI1001: Imported\n/docs/ti2.asc: failed\tno NUMBER\nTI1003: Imported\n");
        QCOMPARE(copied, (QStringList { all, QStringLiteral("TI1001: Imported\nTI1003: Imported\n"), all }));
    }

    void unexpectedDialogIsClosedAndCounted()
    {
        QtHostUi ui;
        DialogScript::start();
        QCOMPARE(ui.msgQuestion(QStringLiteral("T"), QStringLiteral("?")), QStringLiteral("No"));
        QCOMPARE(DialogScript::unanswered(), 1);
    }

    // Thousands of messages in a burst draw the status bar a few times only,
    // and the last text is drawn once the burst is over.
    void statusLineIsThrottled()
    {
        QMainWindow window;
        window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&window));
        QtHostUi ui(&window, window.statusBar());
        int draws = 0;
        connect(window.statusBar(), &QStatusBar::messageChanged, this, [&draws] { ++draws; });
        QElapsedTimer clock;
        clock.start();
        for (int i = 0; i < 20000; ++i)
            ui.message(QStringLiteral("line %1").arg(i));
        const qint64 elapsed = clock.elapsed();
        QVERIFY2(draws <= elapsed / QtHostUi::repaintInterval + 2, qPrintable(QString::number(draws)));
        QCOMPARE(ui.latestMessage(), QStringLiteral("line 19999"));
        QTRY_COMPARE(window.statusBar()->currentMessage(), QStringLiteral("line 19999"));
    }

    // While an operation reports progress, timers and paints still run.
    void messagesKeepTheWindowAlive()
    {
        QMainWindow window;
        window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&window));
        QtHostUi ui(&window, window.statusBar());
        bool fired = false;
        QTimer::singleShot(0, this, [&fired] { fired = true; });
        QElapsedTimer clock;
        clock.start();
        while (!fired && clock.elapsed() < 2000)
            ui.message(QStringLiteral("busy"));
        QVERIFY(fired);
    }
};

QTEST_MAIN(QtHostUiTest)
#include "qthostui_test.moc"
