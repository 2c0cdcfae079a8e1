#pragma once

#include "form/RecentTables.h"
#include "form/TitleList.h"
#include "form/ViewerForm.h"
#include "host/qt/DialogScript.h"
#include "host/qt/PatternDialog.h"
#include "table/TIList.h"

#include <QDir>
#include <QFile>
#include <QSettings>
#include <QTemporaryDir>
#include <QTest>

#include <memory>

// A working directory with its own TILIST.DB and a form shown on it. Dialogs
// are answered by DialogScript; one with no answer queued is closed and counted.
class FormFixture {
public:
    FormFixture()
    {
        QVERIFY(m_dir.isValid());
        auto opened = TIList::open(m_dir.path());
        QVERIFY2(opened.ok(), qPrintable(opened.error()));
        table = std::move(*opened);
        DialogScript::start();
        // Recent patterns and tables are kept away from the user's own.
        PatternDialog::setSettingsFile(m_settings.filePath(QStringLiteral("settings.ini")));
        // The window's geometry and zoom too.
        for (const QSettings::Format format : { QSettings::NativeFormat, QSettings::IniFormat })
            QSettings::setPath(format, QSettings::UserScope, m_settings.path());
        RecentTables::setSettingsFile(m_settings.filePath(QStringLiteral("settings.ini")));
    }
    ~FormFixture()
    {
        DialogScript::stop();
        PatternDialog::setSettingsFile({});
        RecentTables::setSettingsFile({});
    }

    QString dir() const { return m_dir.path(); }
    QString path(const QString& name) const { return QDir(m_dir.path()).filePath(name); }

    // Stores a record the way the import does: in edit mode, insert, assign, unlock.
    void addRecord(const QString& name, const QString& title, const QString& text = {})
    {
        table->edit();
        QVERIFY(table->insertRecord());
        table->assign(TIField::TIName, name);
        table->assign(TIField::TITitle, title);
        table->assign(TIField::TIProduct, QStringLiteral("Widget Studio"));
        table->assign(TIField::TIDate, QDate(1994, 3, 3));
        table->assign(TIField::TIText, text);
        QVERIFY(table->unlockRecord());
        QVERIFY(table->endedit());
        // Committed, as the end of an import commits: other readers see it.
        QVERIFY(table->sync().ok());
    }

    // A record with every short field as given.
    void addRecord(const TIRecord& r)
    {
        table->edit();
        QVERIFY(table->insertRecord());
        for (const TIField field : { TIField::TIName, TIField::TITitle, TIField::TIProduct, TIField::TIVersion,
                 TIField::TIOS, TIField::TIPages, TIField::TIText })
            table->assign(field, *tiText(r, field));
        if (r.TIDate.isValid())
            table->assign(TIField::TIDate, r.TIDate);
        QVERIFY(table->unlockRecord());
        QVERIFY(table->endedit());
        QVERIFY(table->sync().ok());
    }

    // A TI document with CR/LF line ends.
    QString writeDoc(const QString& fileName, int number, const QString& title, const QString& body) const
    {
        const QString text = QStringLiteral("PRODUCT : Widget Studio          NUMBER : %1\n"
                                            "VERSION : 2.0\n"
                                            "OS : Windows 3.1\n"
                                            "DATE : March 3, 1994             PAGE : 1/2\n"
                                            "TITLE : %2\n"
                                            "\n"
                                            "Intended Audience:\n"
                                            "Everyone.\n"
                                            "\n"
                                            "%3\n")
                                 .arg(number)
                                 .arg(title, body);
        return writeRaw(fileName, text.toLatin1().replace("\n", "\r\n"));
    }
    QString writeRaw(const QString& fileName, const QByteArray& bytes) const
    {
        QFile f(path(fileName));
        if (!f.open(QIODevice::WriteOnly | QIODevice::Truncate) || f.write(bytes) != bytes.size())
            qWarning("cannot write %s", qPrintable(f.fileName()));
        return f.fileName();
    }

    QStringList titles() const
    {
        QStringList list;
        for (qsizetype i = 0; i < table->titles().size(); ++i)
            list.append(table->titles().at(i));
        return list;
    }
    // Edit mode is what lets a record be inserted; the probe's record is dropped again.
    bool editing() const
    {
        if (!table->insertRecord())
            return false;
        table->canceledit();
        return true;
    }

    ViewerForm& form()
    {
        if (!m_form) {
            m_form = std::make_unique<ViewerForm>(*table, dir());
            m_form->show();
            m_form->activateWindow();
            if (!QTest::qWaitForWindowActive(m_form.get()))
                qWarning("form not active");
        }
        return *m_form;
    }
    // Until the import run that the form started has ended, results and all.
    bool waitForImport(int timeout = 30000)
    {
        return QTest::qWaitFor([this] { return !form().isImporting(); }, timeout);
    }
    template <class T> T* object(const char* name) { return form().findChild<T*>(QLatin1String(name)); }

    std::unique_ptr<TIList> table;

private:
    QTemporaryDir m_dir;
    QTemporaryDir m_settings;
    std::unique_ptr<ViewerForm> m_form;
};
