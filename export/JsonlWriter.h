#pragma once

#include "export/RecordWriter.h"

#include <QStringList>

// JSON Lines: one object per record and line, with the keys and values that
// `list --json` gives the record.
class JsonlWriter : public RecordWriter {
public:
    JsonlWriter(QIODevice& device, QStringList fieldNames);

    void write(const TIRecord& record) override;

private:
    QStringList m_fieldNames;
};
