#pragma once

#include "host/Result.h"

#include <QObject>
#include <QString>

#include <memory>

class SearchFindSource;
class TIList;
class ViewerForm;

// The form on one table at a time: File > Open Table… and Recent Tables
// replace it by a form on the TILIST.DB of another folder, in the same place
// and at the same zoom. Each table opened is remembered (RecentTables).
class FormSession : public QObject {
    Q_OBJECT

public:
    // indexDirectory empty: the documents panel's index is in the user's cache.
    explicit FormSession(QString indexDirectory = {});
    ~FormSession() override;

    // Opens TILIST.DB in folder (for viewing only when it cannot be written)
    // and shows the form on it; the form before goes. On failure the form
    // before stays, and the error names the file and why.
    [[nodiscard]] Status open(const QString& folder);

    ViewerForm* form() const { return m_form.get(); }
    TIList* table() const { return m_table.get(); }
    SearchFindSource* findSource() const { return m_finder.get(); }

signals:
    // After each table the form switched to.
    void opened(const QString& folder);

private:
    // From the menus: the form that asked is still on the stack, so it goes later.
    void switchTo(const QString& folder);
    void close();

    QString m_indexDirectory;
    std::unique_ptr<TIList> m_table;
    std::unique_ptr<ViewerForm> m_form;
    // After the form, before it in destruction: its thread ends before the table goes.
    std::unique_ptr<SearchFindSource> m_finder;
};
