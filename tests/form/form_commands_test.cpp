#include "tests/form/FormFixture.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QLabel>
#include <QMessageBox>
#include <QTimer>
#include <QLineEdit>
#include <QPushButton>
#include <QStackedWidget>

// The small commands: page switching, the about box, emptying the table.
class FormCommandsTest : public QObject {
    Q_OBJECT

private slots:
    void pagesSwitch()
    {
        FormFixture f;
        auto* pages = f.object<QStackedWidget>("Pages");
        QCOMPARE(pages->currentWidget()->objectName(), QStringLiteral("Page1"));
        QTest::mouseClick(f.object<QPushButton>("Page2Button"), Qt::LeftButton);
        QCOMPARE(pages->currentWidget()->objectName(), QStringLiteral("Page2"));
        QVERIFY(f.object<QWidget>("TIText1")->isVisible());
        QVERIFY(!f.object<QWidget>("TIText")->isVisible());
        QTest::mouseClick(f.object<QPushButton>("Page1Button"), Qt::LeftButton);
        QCOMPARE(pages->currentWidget()->objectName(), QStringLiteral("Page1"));
    }

    void aboutShowsTheBoxForTheDelay()
    {
        FormFixture f;
        f.form().setInfoDelay(300);
        auto* box = f.object<QWidget>("InfoBox");
        QVERIFY(!box->isVisible());
        QElapsedTimer clock;
        clock.start();
        QTest::mouseClick(f.object<QPushButton>("AboutButton"), Qt::LeftButton);
        QVERIFY(box->isVisible());
        QTRY_VERIFY_WITH_TIMEOUT(!box->isVisible(), 5000);
        QVERIFY(clock.elapsed() >= 300);
        const QString text = f.object<QLabel>("InfoText")->text();
        for (const char* what : { "Import TI's", "Empty TI.DB", "Page 2 View", "*" })
            QVERIFY2(text.contains(QLatin1String(what)), what);
    }

    // The press shows the box; the release hides it, but never before the
    // delay has passed since the press.
    void rightButtonOnTheForm_data()
    {
        QTest::addColumn<int>("holdMs");
        QTest::newRow("released at once") << 0;
        QTest::newRow("held past the delay") << 700;
    }
    void rightButtonOnTheForm()
    {
        QFETCH(int, holdMs);
        FormFixture f;
        f.form().setInfoDelay(400);
        auto* page = f.object<QWidget>("Page1");
        auto* box = f.object<QWidget>("InfoBox");
        const QPoint empty(3, 3);
        QVERIFY(!page->childAt(empty));
        QElapsedTimer clock;
        clock.start();
        QTest::mousePress(page, Qt::RightButton, {}, empty);
        QVERIFY(box->isVisible());
        if (holdMs)
            QTest::qWait(holdMs);
        QVERIFY(box->isVisible()); // held: the delay alone does not hide it
        QTest::mouseRelease(page, Qt::RightButton, {}, empty);
        QCOMPARE(box->isVisible(), holdMs == 0); // an early release waits for the delay
        QTRY_VERIFY_WITH_TIMEOUT(!box->isVisible(), 5000);
        QVERIFY(clock.elapsed() >= 400);
    }

    void rightButtonOnAnObjectIsTheObjects()
    {
        FormFixture f;
        auto* box = f.object<QWidget>("InfoBox");
        for (const char* name : { "ProductLabel", "TIName", "AboutButton" }) {
            QWidget* w = f.object<QWidget>(name);
            QTest::mousePress(w, Qt::RightButton, {}, QPoint(2, 2));
            QTest::mouseRelease(w, Qt::RightButton, {}, QPoint(2, 2));
            QVERIFY2(!box->isVisible(), name);
        }
        // A left click on the form is not the about box either.
        QTest::mouseClick(f.object<QWidget>("Page1"), Qt::LeftButton, {}, QPoint(3, 3));
        QVERIFY(!box->isVisible());
    }

    void emptyTable_data()
    {
        QTest::addColumn<QString>("answer");
        QTest::addColumn<int>("recordsLeft");
        QTest::newRow("No") << QStringLiteral("No") << 2;
        QTest::newRow("Yes") << QStringLiteral("Yes") << 0;
        QTest::newRow("closed") << DialogScript::escape() << 2;
    }
    void emptyTable()
    {
        QFETCH(QString, answer);
        QFETCH(int, recordsLeft);
        FormFixture f;
        f.addRecord(QStringLiteral("TI1"), QStringLiteral("One"));
        f.addRecord(QStringLiteral("TI2"), QStringLiteral("Two"));
        QVERIFY(f.table->moveToRecord(2));
        auto* list = f.object<TitleList>("TiTitleList");
        QCOMPARE(list->count(), 2);
        // The list is reloaded whatever the answer: let it hold something stale first.
        QVERIFY(!list->setDataSource(QStringLiteral("stale")));

        DialogScript::start({ answer });
        QTest::mouseClick(f.object<QPushButton>("EmptyButton"), Qt::LeftButton);
        QCOMPARE(DialogScript::shown().size(), 1); // no message of its own after "Yes"
        const DialogScript::Shown& asked = DialogScript::shown().first();
        QCOMPARE(asked.kind, QStringLiteral("question"));
        QCOMPARE(asked.title, QStringLiteral("DELETE TILIST.DB"));
        QCOMPARE(asked.text, QStringLiteral("Do you want to delete all TI's from TILIST.DB?"));
        QCOMPARE(DialogScript::unanswered(), 0);

        QCOMPARE(f.table->recordCount(), int64_t(recordsLeft));
        QCOMPARE(list->count(), recordsLeft);
        QCOMPARE(f.table->currentPosition(), int64_t(recordsLeft ? 1 : 0));
        QTRY_COMPARE(f.object<QLineEdit>("TIName")->text(), recordsLeft ? QStringLiteral("TI1") : QString());
    }

    // Enter on the question keeps the table: "No" is the default button.
    void emptyTableEnterKeepsEverything()
    {
        FormFixture f;
        f.addRecord(QStringLiteral("TI1"), QStringLiteral("One"));
        f.addRecord(QStringLiteral("TI2"), QStringLiteral("Two"));
        f.form();
        DialogScript::stop(); // the question waits for the keyboard
        QString title, text, defaultButton;
        QTimer enter;
        connect(&enter, &QTimer::timeout, this, [&] {
            auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
            if (!box || !box->isVisible())
                return;
            enter.stop();
            title = box->windowTitle();
            text = box->text();
            if (box->defaultButton())
                defaultButton = box->defaultButton()->text().remove(u'&');
            QTest::keyClick(box, Qt::Key_Return);
        });
        enter.start(10);
        QTest::mouseClick(f.object<QPushButton>("EmptyButton"), Qt::LeftButton);
        QVERIFY(!enter.isActive());
        QCOMPARE(title, QStringLiteral("DELETE TILIST.DB"));
        QCOMPARE(text, QStringLiteral("Do you want to delete all TI's from TILIST.DB?"));
        QCOMPARE(f.table->recordCount(), int64_t(2));
        QCOMPARE(defaultButton, QStringLiteral("No"));
        QCOMPARE(f.object<TitleList>("TiTitleList")->count(), 2);
    }
};

QTEST_MAIN(FormCommandsTest)
#include "form_commands_test.moc"
