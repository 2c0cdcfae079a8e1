#pragma once

#include <QKeySequence>
#include <QList>
#include <QObject>
#include <QString>

#include <vector>

class FormPage;
class QAction;
class QMenu;
class TableMenu;
class TIList;
class ViewerForm;

// The form's menu bar. Every menu item and separator is a QAction of the form
// named after its menu and command ("GoNext", "ViewZoomIn",
// "FileQuitSeparator"); each runs the form's command of that name.
class FormMenus : public QObject {
    Q_OBJECT

public:
    FormMenus(ViewerForm& form, TIList& table, FormPage& page, QString workingDirectory);

    TableMenu* tableMenu() const { return m_tableMenu; }
    // An item on, with that key: the fields leave it to the menus.
    bool takesKey(const QKeySequence& pressed) const;
    // Every item, on or off as a group: off while an import run holds the table.
    void setEnabled(bool enabled);
    // The items that depend on the current record, the focus and the find.
    void follow(bool copyable, bool findable);
    void followZoom();

private:
    void build();
    QAction* addAction(QMenu* menu, const char* name, const QString& text, const QList<QKeySequence>& keys,
        void (ViewerForm::*command)());

    ViewerForm& m_form;
    TIList& m_table;
    FormPage& m_page;
    QString m_workingDirectory;
    TableMenu* m_tableMenu = nullptr;

    std::vector<QAction*> m_actions;
    QAction* m_first = nullptr;
    QAction* m_previous = nullptr;
    QAction* m_next = nullptr;
    QAction* m_last = nullptr;
    QAction* m_goTo = nullptr;
    QAction* m_titleListAction = nullptr;
    QAction* m_page1Action = nullptr;
    QAction* m_page2Action = nullptr;
    QAction* m_copy = nullptr;
    QAction* m_export = nullptr;
    QAction* m_print = nullptr;
    QAction* m_copyDocument = nullptr;
    QAction* m_find = nullptr;
    QAction* m_findNext = nullptr;
    QAction* m_findPrevious = nullptr;
    QAction* m_zoomIn = nullptr;
    QAction* m_zoomOut = nullptr;
    QAction* m_actualSize = nullptr;
    QAction* m_zoomToFit = nullptr;
};
