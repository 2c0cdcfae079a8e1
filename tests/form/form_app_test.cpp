#include "host/qt/DialogScript.h"
#include "form/FormApp.h"
#include "form/RecentTables.h"
#include "table/TIList.h"
#include "form/ViewerForm.h"

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QLineEdit>
#include <QSettings>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>

// runFormApp: the window on the working directory's table, or the reason why not.
class FormAppTest : public QObject {
    Q_OBJECT

private slots:
    // The window's settings and the tables opened are kept away from the user's own.
    void initTestCase()
    {
        QVERIFY(m_settings.isValid());
        for (const QSettings::Format format : { QSettings::NativeFormat, QSettings::IniFormat })
            QSettings::setPath(format, QSettings::UserScope, m_settings.path());
        RecentTables::setSettingsFile(m_settings.filePath(QStringLiteral("settings.ini")));
    }
    void cleanupTestCase() { RecentTables::setSettingsFile({}); }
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

    // A table that cannot be written is opened for viewing; the commands that
    // would write it say so instead of running.
    void aReadOnlyTableIsShownForViewing_data()
    {
        QTest::addColumn<QString>("readOnly"); // made read-only, in the directory
        QTest::addColumn<QString>("detail"); // in the stop boxes; "@" stands for the directory
        QTest::newRow("the table") << QStringLiteral("TILIST.DB") << QString();
        QTest::newRow("its memo file") << QStringLiteral("TILIST.MB") << QStringLiteral(" (TILIST.MB is read-only)");
        QTest::newRow("the directory") << QStringLiteral(".") << QStringLiteral(" (@ is not writable)");
    }
    void aReadOnlyTableIsShownForViewing()
    {
        QFETCH(QString, readOnly);
        QFETCH(QString, detail);
        QTemporaryDir dir;
        detail.replace(u'@', dir.path());
        {
            auto t = TIList::open(dir.path());
            QVERIFY(t.ok());
            TIList& table = **t;
            table.edit();
            QVERIFY(table.insertRecord());
            table.assign(TIField::TIName, QStringLiteral("TI1001"));
            table.assign(TIField::TITitle, QStringLiteral("Network Install"));
            QVERIFY(table.unlockRecord());
        }
        const QString db = QDir(dir.path()).filePath(QStringLiteral("TILIST.DB"));
        const QString target = QDir::cleanPath(QDir(dir.path()).filePath(readOnly));
        const QFile::Permissions permissions = QFile::permissions(target);
        QVERIFY(QFile::setPermissions(
            target, permissions & ~(QFile::WriteOwner | QFile::WriteUser | QFile::WriteGroup | QFile::WriteOther)));
        QFile before(db);
        QVERIFY(before.open(QIODevice::ReadOnly));
        const QByteArray bytes = before.readAll();
        before.close();

        DialogScript::start({ QStringLiteral("OK"), QStringLiteral("OK") });
        QString title, name;
        QTimer::singleShot(0, this, [&] {
            for (QWidget* w : QApplication::topLevelWidgets()) {
                if (auto* form = qobject_cast<ViewerForm*>(w); form && form->isVisible()) {
                    title = form->windowTitle();
                    name = form->findChild<QLineEdit*>(QStringLiteral("TIName"))->text();
                    form->importTIs();
                    form->emptyTable();
                    form->close();
                }
            }
        });
        const int status = runFormApp(*qApp, dir.path());
        QFile::setPermissions(target, permissions);
        QCOMPARE(status, 0);
        QCOMPARE(title, QStringLiteral("TI List — ") + db + QStringLiteral(" (read-only)"));
        QCOMPARE(name, QStringLiteral("TI1001"));
        const QList<DialogScript::Shown>& shown = DialogScript::shown();
        QCOMPARE(shown.size(), 2);
        QCOMPARE(shown.at(0).kind, QStringLiteral("stop"));
        QCOMPARE(shown.at(0).title, QStringLiteral("Import TI's"));
        QCOMPARE(shown.at(0).text,
            QStringLiteral("TILIST.DB is read-only") + detail + QStringLiteral(", so nothing can be imported."));
        QCOMPARE(shown.at(1).kind, QStringLiteral("stop"));
        QCOMPARE(shown.at(1).title, QStringLiteral("DELETE TILIST.DB"));
        QCOMPARE(shown.at(1).text,
            QStringLiteral("TILIST.DB is read-only") + detail + QStringLiteral(", so it cannot be emptied."));
        QFile after(db);
        QVERIFY(after.open(QIODevice::ReadOnly));
        QCOMPARE(after.readAll(), bytes);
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

private:
    QTemporaryDir m_settings;
};

QTEST_MAIN(FormAppTest)
#include "form_app_test.moc"
