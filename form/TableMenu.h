#pragma once

#include <QObject>
#include <QString>

#include <functional>

class QAction;
class QMenu;
class QWidget;

// File > Open Table… and File > Recent Tables: the folder whose TILIST.DB the
// form is to show next. Whoever owns the form opens it (openRequested).
class TableMenu : public QObject {
    Q_OBJECT

public:
    // Adds the two items to file; currentFolder is the shown table's.
    TableMenu(QMenu* file, const QString& currentFolder, QWidget* window);

    QAction* openAction() const { return m_open; }
    QMenu* recentMenu() const { return m_recent; }

    // The folder dialog, replaceable so that tests can answer it ("" to cancel).
    using FolderChooser = std::function<QString(const QString& startFolder)>;
    void setFolderChooser(FolderChooser chooser) { m_chooseFolder = std::move(chooser); }

    void openTable();
    // Lists the remembered folders again.
    void refreshRecent();

signals:
    void openRequested(const QString& folder);

private:
    QString m_currentFolder;
    QWidget* m_window;
    QAction* m_open;
    QMenu* m_recent;
    FolderChooser m_chooseFolder;
};
