#pragma once

#include <QString>
#include <QStringList>

#include <cstring>
#include <initializer_list>

// The host's dialogs and status line. The form implements it with Qt, the
// command line on the terminal, tests with scripted answers.
class HostUi {
public:
    virtual ~HostUi() = default;

    // Shows the text in the status line, replacing what was there. Called for
    // every body line of an import: implementations keep it cheap, and keep
    // the text with keepText rather than sharing the caller's string.
    virtual void message(const QString& text) = 0;

    // "Yes" or "No".
    virtual QString msgQuestion(const QString& title, const QString& text) = 0;
    // The same question with the answer that Enter gives chosen.
    enum class DefaultAnswer { Yes, No };
    virtual QString msgQuestionWithDefault(const QString& title, const QString& text, DefaultAnswer defaultAnswer)
    {
        Q_UNUSED(defaultAnswer);
        return msgQuestion(title, text);
    }
    // "Yes", "No" or "Cancel".
    virtual QString msgYesNoCancel(const QString& title, const QString& text) = 0;
    virtual void msgStop(const QString& title, const QString& text) = 0;

    // Shows the value for editing under the title; what the user leaves is stored back.
    virtual void view(QString& value, const QString& title) = 0;
    // Shows the items in order under the title.
    virtual void view(const QStringList& items, const QString& title) = 0;
    // The results of an import run: the items in order, each shown with the
    // reason beside it at the same place in reasons ("" for none). Without
    // an override, the items alone.
    virtual void viewResults(const QStringList& items, const QStringList& reasons, const QString& title)
    {
        Q_UNUSED(reasons);
        view(items, title);
    }
    // The pattern dialog: the value for editing, as view() shows it; what the
    // user leaves is the patterns to search (a dialog may offer more than
    // one, chosen files say).
    virtual QStringList viewPatterns(const QString& value, const QString& title)
    {
        QString edited = value;
        view(edited, title);
        return { edited };
    }
    // Told once the patterns viewPatterns gave were searched: whether a file
    // matched. A dialog that offers the last pattern used keeps it only then.
    virtual void patternsMatched(bool matched) { Q_UNUSED(matched); }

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

protected:
    // Copies into kept's own buffer. Sharing the caller's string would make
    // the reader allocate a new one for every line it reads next.
    static void keepText(QString& kept, const QString& text)
    {
        if (kept.isDetached() && kept.capacity() >= text.size() && kept.capacity() <= 4096) {
            kept.resize(text.size());
            if (!text.isEmpty())
                std::memcpy(kept.data(), text.constData(), size_t(text.size()) * sizeof(QChar));
        } else {
            kept = QString(text.constData(), text.size());
        }
    }
};
