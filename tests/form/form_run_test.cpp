#include "form/ImportRunner.h"
#include "import/ImportCommand.h"
#include "tests/form/FormFixture.h"

#include <QAction>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QProgressBar>
#include <QPushButton>
#include <QStatusBar>
#include <QTimer>

#include <atomic>
#include <condition_variable>
#include <mutex>

namespace {

// Holds the run on its thread before a given file until the test lets it go.
class Gate {
public:
    explicit Gate(qint64 at)
        : m_at(at)
    {
    }
    void operator()(qint64 fileNumber)
    {
        if (fileNumber != m_at)
            return;
        std::unique_lock lock(m_mutex);
        m_reached = true;
        m_open.wait(lock, [this] { return m_released; });
    }
    bool reached()
    {
        std::lock_guard lock(m_mutex);
        return m_reached;
    }
    void release()
    {
        {
            std::lock_guard lock(m_mutex);
            m_released = true;
        }
        m_open.notify_all();
    }

private:
    qint64 m_at;
    std::mutex m_mutex;
    std::condition_variable m_open;
    bool m_reached = false;
    bool m_released = false;
};

const QString yes = QStringLiteral("Yes");
const QString no = QStringLiteral("No");

int countOf(const QString& kind)
{
    int n = 0;
    for (const DialogScript::Shown& s : DialogScript::shown())
        n += s.kind == kind;
    return n;
}

} // namespace

// The import run on its thread: the form stays live, Cancel and closing stop
// it after the current document, questions come from the run in order.
class FormRunTest : public QObject {
    Q_OBJECT

private:
    // Six documents, ti1001 to ti1006.
    static void writeDocs(FormFixture& f)
    {
        for (int i = 1; i <= 6; ++i)
            f.writeDoc(QStringLiteral("ti100%1.asc").arg(i), 1000 + i, QStringLiteral("Title %1").arg(i),
                QStringLiteral("Body %1.").arg(i));
    }
    static QStringList names(const FormFixture& f)
    {
        QStringList n;
        for (int64_t i = 1; i <= f.table->recordCount(); ++i) {
            f.table->moveToRecord(i);
            n.append(f.table->current().TIName);
        }
        return n;
    }

private slots:
    void stopsAfterTheCurrentDocument_data()
    {
        QTest::addColumn<QString>("how");
        QTest::newRow("Cancel button") << QStringLiteral("button");
        QTest::newRow("Esc") << QStringLiteral("escape");
    }
    void stopsAfterTheCurrentDocument()
    {
        QFETCH(QString, how);
        FormFixture f;
        writeDocs(f);
        Gate gate(3);
        f.form().importRunner().setBeforeFile([&](qint64 n) { gate(n); });
        DialogScript::start({ f.path(QStringLiteral("ti*.asc")), no, no, QStringLiteral("OK") });
        QTest::mouseClick(f.object<QPushButton>("ImportButton"), Qt::LeftButton);
        QTRY_VERIFY(gate.reached());

        // Held before the third file: the form is live and shows the run.
        QVERIFY(f.form().isImporting());
        auto* cancel = f.object<QPushButton>("CancelButton");
        QVERIFY(cancel->isVisible());
        QVERIFY(f.object<QProgressBar>("ImportProgress")->isVisible());
        QTRY_COMPARE(f.object<QLabel>("ImportProgressText")->text(), QStringLiteral("Importing 3 of 6: ti1003.asc"));
        QCOMPARE(f.object<QProgressBar>("ImportProgress")->value(), 3);
        for (const char* name : { "ImportButton", "EmptyButton", "AboutButton", "Page2Button", "TiTitleList" })
            QVERIFY2(!f.object<QWidget>(name)->isEnabled(), name);
        QTRY_VERIFY(QStringList({ QStringLiteral("TI1001"), QStringLiteral("TI1002") })
                        .contains(f.object<QLineEdit>("TIName")->text()));
        const QPoint moved = f.form().pos() + QPoint(15, 10);
        f.form().move(moved);
        QTRY_COMPARE(f.form().pos(), moved);

        if (how == u"button")
            QTest::mouseClick(cancel, Qt::LeftButton);
        else
            QTest::keyClick(&f.form(), Qt::Key_Escape);
        gate.release();
        QVERIFY(f.waitForImport());

        // The third file was the current one: it is imported, the rest are not taken up.
        QCOMPARE(DialogScript::unanswered(), 0);
        QCOMPARE(DialogScript::shown().last().title, QStringLiteral("Files:3  Imports:3  Fails:0  Skips:0"));
        QCOMPARE(
            DialogScript::shown().last().text, QStringLiteral("TI1001: Imported\nTI1002: Imported\nTI1003: Imported"));
        QCOMPARE(
            names(f), (QStringList { QStringLiteral("TI1001"), QStringLiteral("TI1002"), QStringLiteral("TI1003") }));
        QVERIFY(!cancel->isVisible());
        QTRY_COMPARE(f.form().statusBar()->currentMessage(), QStringLiteral("Stopped after 3 of 6 files"));
        QVERIFY(f.object<QWidget>("ImportButton")->isEnabled());
        QCOMPARE(f.object<TitleList>("TiTitleList")->count(), 3);
        QTRY_COMPARE(f.object<QLineEdit>("TIName")->text(), f.table->current().TIName);
    }

    // The counts of a stopped run are grouped as the progress line's are.
    void stoppedRunSaysHowFarItGot()
    {
        FormFixture f;
        for (int i = 0; i < 1001; ++i)
            f.writeRaw(QStringLiteral("e%1.asc").arg(i, 4, 10, QLatin1Char('0')), {});
        Gate gate(1000);
        f.form().importRunner().setBeforeFile([&](qint64 n) { gate(n); });
        DialogScript::start({ f.path(QStringLiteral("e*.asc")), no, no, QStringLiteral("OK") });
        f.form().importTIs();
        QTRY_VERIFY_WITH_TIMEOUT(gate.reached(), 30000);
        f.form().importRunner().cancel();
        gate.release();
        QVERIFY(f.waitForImport());
        QCOMPARE(DialogScript::shown().last().title, QStringLiteral("Files:1000  Imports:0  Fails:1000  Skips:0"));
        QTRY_COMPARE(f.form().statusBar()->currentMessage(), QStringLiteral("Stopped after 1,000 of 1,001 files"));

        // A run that got to its end keeps its last status text.
        DialogScript::start({ f.path(QStringLiteral("e0001.asc")), no, no, QStringLiteral("OK") });
        f.form().importRunner().setBeforeFile({});
        f.form().importTIs();
        QVERIFY(f.waitForImport());
        QVERIFY(!f.form().statusBar()->currentMessage().startsWith(QStringLiteral("Stopped")));
    }

    // While the question on closing is up, the run waits after the current
    // document: on Yes nothing more was stored, on No it goes on to the end.
    void closingPausesTheRunWhileItAsks_data()
    {
        QTest::addColumn<QString>("answer");
        QTest::addColumn<int>("records");
        QTest::newRow("Yes") << yes << 3;
        QTest::newRow("No") << no << 200;
    }
    void closingPausesTheRunWhileItAsks()
    {
        QFETCH(QString, answer);
        QFETCH(int, records);
        FormFixture f;
        for (int i = 1; i <= 200; ++i)
            f.writeDoc(QStringLiteral("ti%1.asc").arg(1000 + i), 1000 + i, QStringLiteral("Title %1").arg(i),
                QStringLiteral("Body %1.").arg(i));
        Gate gate(3);
        std::atomic<qint64> startedWhileAsked = 0;
        std::atomic<bool> asking = false;
        f.form().importRunner().setBeforeFile([&](qint64 n) {
            gate(n);
            if (asking && n != 3)
                startedWhileAsked = n;
        });
        DialogScript::start({ f.path(QStringLiteral("ti*.asc")), no, no });
        QTest::mouseClick(f.object<QPushButton>("ImportButton"), Qt::LeftButton);
        QTRY_VERIFY(gate.reached());

        // The third document goes on while the question is up; none after it starts.
        DialogScript::addAnswer(answer);
        DialogScript::addAnswer(QStringLiteral("OK"));
        DialogScript::setDelay(500);
        QTimer::singleShot(0, this, [&] {
            asking = true;
            gate.release();
        });
        QTimer::singleShot(450, this, [&] { asking = false; });
        f.form().close();
        DialogScript::setDelay(0);
        QVERIFY(f.waitForImport());
        QCOMPARE(startedWhileAsked.load(), qint64(0));
        QCOMPARE(f.table->recordCount(), int64_t(records));
        QCOMPARE(DialogScript::unanswered(), 0);
    }

    // While the run holds the table every menu item is off, its keys do
    // nothing, and the table stays where the run has it; after it, they are back.
    void menuItemsAreOffDuringARun()
    {
        FormFixture f;
        f.addRecord(QStringLiteral("TI0001"), QStringLiteral("Before"));
        f.addRecord(QStringLiteral("TI0002"), QStringLiteral("Before too"));
        f.table->moveToRecord(1);
        writeDocs(f);
        Gate gate(2);
        f.form().importRunner().setBeforeFile([&](qint64 n) { gate(n); });
        DialogScript::start({ f.path(QStringLiteral("ti*.asc")), no, no, QStringLiteral("OK") });
        QTest::keyClick(&f.form(), Qt::Key_I, Qt::ControlModifier);
        QTRY_VERIFY(gate.reached());

        const QList<QAction*> actions = f.form().findChildren<QAction*>();
        int named = 0;
        for (const QAction* a : actions) {
            if (a->objectName().isEmpty() || a->isSeparator() || a->menu())
                continue;
            ++named;
            QVERIFY2(!a->isEnabled(), qPrintable(a->objectName()));
        }
        QVERIFY(named >= 20);
        // Ctrl+End, Page Down, Ctrl+G, Ctrl+= and Ctrl+P reach no command.
        const double zoom = f.form().zoom();
        for (const QKeyCombination key : { Qt::CTRL | Qt::Key_End, QKeyCombination(Qt::Key_PageDown),
                 Qt::CTRL | Qt::Key_G, Qt::CTRL | Qt::Key_Equal, Qt::CTRL | Qt::Key_P })
            QTest::keyClick(&f.form(), key.key(), key.keyboardModifiers());
        QCOMPARE(f.form().zoom(), zoom);
        QCOMPARE(DialogScript::shown().size(), 3); // the pattern and the two questions
        gate.release();
        QVERIFY(f.waitForImport());

        QCOMPARE(f.table->recordCount(), int64_t(8));
        for (const char* name : { "FileImport", "FileQuit", "GoFirst", "GoToTI", "FileExport", "HelpAbout" }) {
            const QAction* a = f.form().findChild<QAction*>(QLatin1String(name));
            QVERIFY2(a && a->isEnabled(), name);
        }
        QVERIFY(f.object<QWidget>("PositionLabel")->isVisible());
    }

    void closingDuringARunAsks_data()
    {
        QTest::addColumn<QString>("answer");
        QTest::addColumn<int>("records");
        QTest::addColumn<bool>("closed");
        QTest::newRow("Yes stops, syncs and closes") << yes << 2 << true;
        QTest::newRow("No goes on") << no << 6 << false;
    }
    void closingDuringARunAsks()
    {
        QFETCH(QString, answer);
        QFETCH(int, records);
        QFETCH(bool, closed);
        FormFixture f;
        writeDocs(f);
        Gate gate(2);
        f.form().importRunner().setBeforeFile([&](qint64 n) { gate(n); });
        DialogScript::start({ f.path(QStringLiteral("ti*.asc")), no, no, answer, QStringLiteral("OK") });
        QTest::mouseClick(f.object<QPushButton>("ImportButton"), Qt::LeftButton);
        QTRY_VERIFY(gate.reached());

        QVERIFY(!f.form().close());
        QVERIFY(f.form().isVisible());
        const DialogScript::Shown asked = DialogScript::shown().last();
        QCOMPARE(asked.title, QStringLiteral("Import Running"));
        QCOMPARE(asked.kind, QStringLiteral("question"));
        gate.release();
        QVERIFY(f.waitForImport());

        QCOMPARE(f.table->recordCount(), int64_t(records));
        QTRY_COMPARE(!f.form().isVisible(), closed);
        // Closing skips the results; going on shows them.
        QCOMPARE(countOf(QStringLiteral("list")), closed ? 0 : 1);
        QCOMPARE(DialogScript::unanswered(), 0);
        QCOMPARE(names(f).size(), records);
    }

    // The questions of a confirmed run come from the run's thread, in order,
    // each answered before the run goes on; each document is stored only
    // after its answer.
    void questionsComeFromTheRunInOrder()
    {
        FormFixture f;
        writeDocs(f);
        std::atomic<int64_t> storedAtThird = -1;
        f.form().importRunner().setBeforeFile([&](qint64 n) {
            if (n == 3)
                storedAtThird = f.table->recordCount();
        });
        DialogScript::start({ f.path(QStringLiteral("ti*.asc")), no, yes, yes, no, yes, QStringLiteral("Cancel"),
            QStringLiteral("OK") });
        QTest::mouseClick(f.object<QPushButton>("ImportButton"), Qt::LeftButton);
        QVERIFY(f.waitForImport());
        QCOMPARE(DialogScript::unanswered(), 0);
        QStringList shown;
        for (const DialogScript::Shown& s : DialogScript::shown())
            shown.append(
                s.kind + u' ' + (s.kind == u"yesNoCancel" ? QFileInfo(s.text.chopped(2)).fileName() : s.title));
        QCOMPARE(shown,
            (QStringList { QStringLiteral("edit Enter Full Path and Filespec"), QStringLiteral("question Strip CR/LF"),
                QStringLiteral("question Confirm Each File"), QStringLiteral("yesNoCancel ti1001.asc"),
                QStringLiteral("yesNoCancel ti1002.asc"), QStringLiteral("yesNoCancel ti1003.asc"),
                QStringLiteral("yesNoCancel ti1004.asc"),
                QStringLiteral("list Files:3  Imports:2  Fails:0  Skips:0") }));
        QCOMPARE(storedAtThird.load(), 1);
        QCOMPARE(names(f), (QStringList { QStringLiteral("TI1001"), QStringLiteral("TI1003") }));
    }

    void secondPressDuringARunStartsNothing()
    {
        FormFixture f;
        writeDocs(f);
        Gate gate(1);
        f.form().importRunner().setBeforeFile([&](qint64 n) { gate(n); });
        DialogScript::start({ f.path(QStringLiteral("ti*.asc")), no, no, QStringLiteral("OK") });
        f.form().importTIs();
        QTRY_VERIFY(gate.reached());
        f.form().importTIs();
        f.form().emptyTable();
        gate.release();
        QVERIFY(f.waitForImport());
        QCOMPARE(DialogScript::unanswered(), 0);
        QCOMPARE(f.table->recordCount(), int64_t(6));
    }
};

QTEST_MAIN(FormRunTest)
#include "form_run_test.moc"
