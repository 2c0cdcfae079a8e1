#pragma once

#include "host/FileSystem.h"
#include "import/DocumentReader.h"
#include "import/TempMemo.h"

#include <QString>
#include <QStringList>

// The variables the import procedures share, owned by the import command.
// The counters are 64-bit so that runs over more than 32,767 files count right.
struct ImportState {
    DocumentReader textFile;
    TempMemo tempFile;
    QString inText;
    QString stripCR = QStringLiteral("No");
    FileSystem fs;
    QStringList resultArray;
    // Beside each line of resultArray: why that document failed; "" for the others.
    QStringList resultReasons;
    qint64 importCount = 0;
    qint64 failCount = 0;
    qint64 skipCount = 0;
    bool duplicate = false;
    // What the current document's reason line says besides its outcome (text
    // stored as "?", say); empty when there is nothing to say. The command
    // clears it before each file and reports it after.
    QString note;
};
