#pragma once

#include "export/RecordWriter.h"

// One self-contained page: a table of contents (name, title, product, date)
// that links to each document, then each document with its header fields, its
// sections and its body in a preformatted block. All text is escaped.
class HtmlWriter : public RecordWriter {
public:
    explicit HtmlWriter(QIODevice& device);

    bool wantsContents() const override { return true; }
    void begin() override;
    void contentsEntry(const TIRecord& header) override;
    void endContents() override;
    void write(const TIRecord& record) override;
    void end() override;

    static QString escaped(QStringView text);

private:
    void putEscaped(QStringView text);
    // Memo text with its line ends as LF.
    void putMemo(QStringView text);
    void putField(QStringView label, QStringView value);

    int64_t m_entries = 0;
    int64_t m_documents = 0;
};
