#pragma once

#include "host/HostUi.h"

#include <QList>
#include <QString>
#include <QStringList>

#include <gtest/gtest.h>

#include <optional>

// Answers the dialogs from a queue and records what was shown.
class ScriptedUi : public HostUi {
public:
    struct Dialog {
        QString kind; // "question", "yesNoCancel", "stop", "edit", "list"
        QString title;
        QString text;
        QString enter = {}; // a question asked with a default: the answer Enter gives
    };

    // Consumed in order by msgQuestion and msgYesNoCancel.
    QStringList answers;
    // What the pattern dialog leaves; unset: dismissed, the value stays.
    std::optional<QString> pattern;
    // Several patterns the pattern dialog gives instead (chosen files).
    QStringList patterns;
    // What patternsMatched was told, in order.
    QList<bool> matchedTold;
    // Every status line text; off for huge inputs, where only the last is kept.
    bool keepMessages = true;

    QList<Dialog> dialogs;
    QStringList messages;
    QString lastMessage;
    qint64 messageCount = 0;
    QStringList resultItems;
    QStringList resultReasons;
    QString resultTitle;

    void message(const QString& text) override
    {
        ++messageCount;
        lastMessage = text;
        if (keepMessages)
            messages.append(text);
    }
    using HostUi::message;

    QString msgQuestion(const QString& title, const QString& text) override
    {
        dialogs.append({ QStringLiteral("question"), title, text });
        return next();
    }
    QString msgQuestionWithDefault(const QString& title, const QString& text, DefaultAnswer defaultAnswer) override
    {
        dialogs.append({ QStringLiteral("question"), title, text,
            defaultAnswer == DefaultAnswer::Yes ? QStringLiteral("Yes") : QStringLiteral("No") });
        return next();
    }
    QString msgYesNoCancel(const QString& title, const QString& text) override
    {
        dialogs.append({ QStringLiteral("yesNoCancel"), title, text });
        return next();
    }
    void msgStop(const QString& title, const QString& text) override
    {
        dialogs.append({ QStringLiteral("stop"), title, text });
    }
    void view(QString& value, const QString& title) override
    {
        dialogs.append({ QStringLiteral("edit"), title, value });
        if (pattern)
            value = *pattern;
    }
    QStringList viewPatterns(const QString& value, const QString& title) override
    {
        if (patterns.isEmpty())
            return HostUi::viewPatterns(value, title);
        dialogs.append({ QStringLiteral("edit"), title, value });
        return patterns;
    }
    void patternsMatched(bool matched) override { matchedTold.append(matched); }
    void view(const QStringList& items, const QString& title) override
    {
        dialogs.append({ QStringLiteral("list"), title, items.join(u'\n') });
        resultItems = items;
        resultTitle = title;
    }
    void viewResults(const QStringList& items, const QStringList& reasons, const QString& title) override
    {
        view(items, title);
        resultReasons = reasons;
    }

    QStringList titles() const
    {
        QStringList t;
        for (const Dialog& d : dialogs)
            t.append(d.title);
        return t;
    }
    bool shown(const QString& text) const { return messages.contains(text); }

private:
    QString next()
    {
        if (answers.isEmpty()) {
            ADD_FAILURE() << "a dialog the script did not expect";
            return QStringLiteral("No");
        }
        return answers.takeFirst();
    }
};
