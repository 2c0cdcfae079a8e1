#include "host/qt/DialogScript.h"
#include "form/FormApp.h"
#include "table/TIList.h"
#include "form/ViewerForm.h"

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>

// runFormApp: the window on the working directory's table, or the reason why not.
class FormAppTest : public QObject {
    Q_OBJECT

private slots:
    void cleanup() { DialogScript::stop(); }

    void refusedTableIsNamedWithItsReason()
    {
        QTemporaryDir dir;
        QFile bad(QDir(dir.path()).filePath(QStringLiteral("TILIST.DB")));
        QVERIFY(bad.open(QIODevice::WriteOnly));
        bad.write(QByteArray(3000, 'x'));
        bad.close();
        const auto refused = TIList::open(dir.path());
        QVERIFY(!refused.ok());

        DialogScript::start({ QStringLiteral("OK") });
        QCOMPARE(runFormApp(*qApp, dir.path()), 2);
        QCOMPARE(DialogScript::shown().size(), 1);
        const DialogScript::Shown& stop = DialogScript::shown().first();
        QCOMPARE(stop.kind, QStringLiteral("stop"));
        QVERIFY2(stop.text.contains(bad.fileName()), qPrintable(stop.text));
        QVERIFY2(stop.text.contains(refused.error()), qPrintable(stop.text));
    }

    void runsTheFormUntilItCloses()
    {
        QTemporaryDir dir;
        QString title;
        QTimer::singleShot(0, this, [&title] {
            for (QWidget* w : QApplication::topLevelWidgets()) {
                if (auto* form = qobject_cast<ViewerForm*>(w); form && form->isVisible()) {
                    title = form->windowTitle();
                    form->close();
                }
            }
        });
        QCOMPARE(runFormApp(*qApp, dir.path()), 0);
        QCOMPARE(title, QStringLiteral("TI List — ") + QDir(dir.path()).filePath(QStringLiteral("TILIST.DB")));
        QVERIFY(QFile::exists(QDir(dir.path()).filePath(QStringLiteral("TILIST.DB"))));
    }
};

QTEST_MAIN(FormAppTest)
#include "form_app_test.moc"
