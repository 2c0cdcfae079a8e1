#pragma once

#include "table/TIRecord.h"

#include <QSizeF>
#include <QString>

#include <memory>

class QPaintDevice;
class QPrinter;
class QTextDocument;

// File > Print…: one TI document on a printer, with its header fields, its
// sections and its body, over as many pages as it takes. Every page carries
// the TI name and its page number above the text. Prints to whatever the
// printer is set to, a PDF file included; a page range set on the printer
// (the print dialog's) is kept to.
class DocumentPrinter {
public:
    explicit DocumentPrinter(QPrinter& printer);

    // False when the printer could not be started; errorString() says why.
    bool print(const TIRecord& record);
    // The pages the record takes, as of the last print().
    int pageCount() const { return m_pageCount; }
    QString errorString() const { return m_error; }

    // The record laid out for one page body of that size on device, paginated.
    static std::unique_ptr<QTextDocument> layout(const TIRecord& record, QPaintDevice* device, QSizeF bodySize);

private:
    QPrinter& m_printer;
    int m_pageCount = 0;
    QString m_error;
};
