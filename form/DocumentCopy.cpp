#include "form/DocumentCopy.h"

#include "export/TIDocumentText.h"

#include <QClipboard>
#include <QGuiApplication>

QString DocumentCopy::text(const TIRecord& record)
{
    return TIDocumentText::text(record);
}

void DocumentCopy::copy(const TIRecord& record, QClipboard* clipboard)
{
    if (!clipboard)
        clipboard = QGuiApplication::clipboard();
    clipboard->setText(text(record));
}
