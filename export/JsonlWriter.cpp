#include "export/JsonlWriter.h"

#include "export/RecordJson.h"

#include <QJsonDocument>

JsonlWriter::JsonlWriter(QIODevice& device, QStringList fieldNames)
    : RecordWriter(device)
    , m_fieldNames(std::move(fieldNames))
{
}

void JsonlWriter::write(const TIRecord& record)
{
    const QJsonObject object = recordjson::record(m_fieldNames, record);
    putBytes(QJsonDocument(object).toJson(QJsonDocument::Compact));
    putBytes("\n");
    recordDone();
}
