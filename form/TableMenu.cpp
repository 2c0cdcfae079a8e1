#include "form/TableMenu.h"

#include "form/RecentTables.h"

#include <QAction>
#include <QDir>
#include <QFileDialog>
#include <QMenu>

TableMenu::TableMenu(QMenu* file, const QString& currentFolder, QWidget* window)
    : QObject(window)
    , m_currentFolder(currentFolder)
    , m_window(window)
{
    m_open = new QAction(tr("&Open Table…"), window);
    m_open->setObjectName(QStringLiteral("FileOpenTable"));
    m_open->setShortcut(QKeySequence::Open);
    m_open->setShortcutContext(Qt::WindowShortcut);
    file->addAction(m_open);
    connect(m_open, &QAction::triggered, this, &TableMenu::openTable);

    m_recent = file->addMenu(tr("Recent &Tables"));
    m_recent->setObjectName(QStringLiteral("FileRecentTables"));
    m_recent->menuAction()->setObjectName(QStringLiteral("FileRecentTablesMenu"));
    // Another window may have opened a table since.
    connect(m_recent, &QMenu::aboutToShow, this, &TableMenu::refreshRecent);
    // Off with the submenu during an import, and the entries with it.
    connect(m_recent->menuAction(), &QAction::enabledChanged, this, [this](bool enabled) {
        for (QAction* a : m_recent->actions()) {
            if (a->data().isValid())
                a->setEnabled(enabled);
        }
    });
    refreshRecent();
}

void TableMenu::openTable()
{
    const QString folder = m_chooseFolder ? m_chooseFolder(m_currentFolder)
                                          : QFileDialog::getExistingDirectory(m_window,
                                              tr("Open Table: choose the folder of TILIST.DB"), m_currentFolder);
    if (!folder.isEmpty())
        emit openRequested(folder);
}

void TableMenu::refreshRecent()
{
    m_recent->clear();
    const QStringList folders = RecentTables::list();
    if (folders.isEmpty()) {
        m_recent->addAction(tr("No tables yet"))->setEnabled(false);
        return;
    }
    for (qsizetype i = 0; i < folders.size(); ++i) {
        const QString folder = folders[i];
        // "&" in a folder name is text, not a mnemonic.
        QString shown = QDir::toNativeSeparators(folder);
        shown.replace(u'&', QStringLiteral("&&"));
        const QString text = i < 9 ? QStringLiteral("&%1 %2").arg(i + 1).arg(shown) : shown;
        QAction* a = m_recent->addAction(text);
        a->setObjectName(QStringLiteral("FileRecentTable%1").arg(i + 1));
        a->setData(folder);
        a->setEnabled(m_recent->menuAction()->isEnabled());
        a->setCheckable(true);
        a->setChecked(QDir::cleanPath(folder) == QDir::cleanPath(m_currentFolder));
        connect(a, &QAction::triggered, this, [this, folder] { emit openRequested(folder); });
    }
}
