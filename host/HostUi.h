#pragma once

#include <QString>
#include <QStringList>

#include <initializer_list>

// The host's dialogs and status line. The form implements it with Qt, the
// command line on the terminal, tests with scripted answers.
class HostUi {
public:
    virtual ~HostUi() = default;

    // Shows the text in the status line, replacing what was there. Called for
    // every body line of an import: implementations keep it cheap.
    virtual void message(const QString& text) = 0;

    // "Yes" or "No".
    virtual QString msgQuestion(const QString& title, const QString& text) = 0;
    // "Yes", "No" or "Cancel".
    virtual QString msgYesNoCancel(const QString& title, const QString& text) = 0;
    virtual void msgStop(const QString& title, const QString& text) = 0;

    // Shows the value for editing under the title; what the user leaves is stored back.
    virtual void view(QString& value, const QString& title) = 0;
    // Shows the items in order under the title.
    virtual void view(const QStringList& items, const QString& title) = 0;

    // Several texts in one status line.
    void message(std::initializer_list<QString> texts)
    {
        QString joined;
        for (const QString& t : texts) {
            if (!joined.isEmpty())
                joined += QStringLiteral(": ");
            joined += t;
        }
        message(joined);
    }
};
