#pragma once

#include "table/TIRecord.h"

#include <QString>

class QClipboard;

// Edit > Copy Document: the whole record on the clipboard, as the text of a
// TI document that `tilist show` prints and the import reads back.
class DocumentCopy {
public:
    static QString text(const TIRecord& record);
    // To the application's clipboard when none is given.
    static void copy(const TIRecord& record, QClipboard* clipboard = nullptr);
};
