#include "host/qt/DialogScript.h"
#include "host/qt/QtHostUi.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QMainWindow>
#include <QStatusBar>
#include <QTableView>
#include <QTest>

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
        QCOMPARE(tips, reasons);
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
