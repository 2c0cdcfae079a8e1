#pragma once

#include "table/TIRecord.h"

#include <QDate>
#include <QString>
#include <QStringView>

// A record as the text of a TI document: the five header lines, the sections
// with their labels, then the body, with LF line ends. Importing the text
// gives the record back, under the "Strip CR/LF" answer it was imported with:
// each memo shows that answer (line ends or none) and is written so that the
// reader rebuilds it.
class TIDocumentText {
public:
    static QString text(const TIRecord& record);
    static void append(const TIRecord& record, QString& out);
};
