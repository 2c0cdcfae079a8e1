#pragma once

#include "table/TIRecord.h"

#include <QPageLayout>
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

    // Margins narrower than this are more than many printers can print.
    static constexpr qreal minimumMargin = 15; // mm
    // The page layout a print starts from: the one File > Page Setup… chose
    // in this session, else the printer's own with every margin at least
    // minimumMargin.
    static QPageLayout pageLayoutFor(const QPrinter& printer);
    static void setChosenPageLayout(const QPageLayout& layout);
    static void forgetChosenPageLayout();

    // The record laid out for one page body of that size on device, paginated.
    static std::unique_ptr<QTextDocument> layout(const TIRecord& record, QPaintDevice* device, QSizeF bodySize);

private:
    QPrinter& m_printer;
    int m_pageCount = 0;
    QString m_error;
};
