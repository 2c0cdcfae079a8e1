#include "form/FormSession.h"

#include "form/RecentTables.h"
#include "form/SearchFindSource.h"
#include "form/TableMenu.h"
#include "form/ViewerForm.h"
#include "host/qt/QtHostUi.h"
#include "table/TIList.h"

#include <QDir>
#include <QFileInfo>
#include <QTimer>

FormSession::FormSession(QString indexDirectory)
    : m_indexDirectory(std::move(indexDirectory))
{
}

FormSession::~FormSession()
{
    close();
}

void FormSession::close()
{
    if (m_form)
        m_form->setFindSource(nullptr);
    m_finder.reset();
    m_form.reset();
    m_table.reset();
}

Status FormSession::open(const QString& folder)
{
    const QString dir = QDir::cleanPath(QFileInfo(folder).absoluteFilePath());
    if (m_table
        && QFileInfo(QFileInfo(m_table->path()).absolutePath()).canonicalFilePath()
            == QFileInfo(dir).canonicalFilePath())
        return {};
    if (m_form && m_form->isImporting())
        return fail(tr("An import is running; open another table once it has ended."));

    const QString file = QDir(dir).absoluteFilePath(QLatin1String(TIList::fileName));
    if (!QFileInfo(dir).isDir())
        return fail(file + QStringLiteral("\n\n") + tr("%1 is not a folder").arg(dir));
    // A table that cannot be written is still shown, for viewing.
    const bool readOnly = !TIList::readOnlyReason(dir).isEmpty();
    auto result = TIList::open(dir, readOnly ? TIList::Access::ReadOnly : TIList::Access::ReadWrite);
    if (!result)
        return fail(file + QStringLiteral("\n\n") + result.error());

    std::unique_ptr<TIList> table = std::move(*result);
    // Before the form, so that its Recent Tables lists this one too.
    RecentTables::remember(dir);
    auto form = std::make_unique<ViewerForm>(*table, dir);
    auto finder = std::make_unique<SearchFindSource>(table->path(), m_indexDirectory);
    form->setFindSource(finder.get());
    connect(form->tableMenu(), &TableMenu::openRequested, this,
        [this](const QString& next) { QTimer::singleShot(0, this, [this, next] { switchTo(next); }); });
    if (m_form) {
        form->setZoom(m_form->zoom());
        form->restoreGeometry(m_form->saveGeometry());
    }
    // The new window shows before the old one goes: the program never has none.
    form->show();
    close();
    m_table = std::move(table);
    m_form = std::move(form);
    m_finder = std::move(finder);
    emit opened(dir);
    return {};
}

void FormSession::switchTo(const QString& folder)
{
    if (!m_form)
        return;
    if (const Status s = open(folder); !s)
        m_form->hostUi().msgStop(tr("Open Table"), s.error());
}
