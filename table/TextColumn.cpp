#include "table/TextColumn.h"

QString TextColumn::at(qsizetype i) const
{
    if (i < 0 || i >= size())
        return {};
    if (i >= m_fileCount)
        return m_added.at(i - m_fileCount);
    return (*m_source)(i);
}

void TextColumn::setSource(std::shared_ptr<const Source> source, qsizetype count)
{
    m_source = std::move(source);
    m_fileCount = m_source ? count : 0;
    m_added.clear();
}

void TextColumn::clear()
{
    m_source.reset();
    m_fileCount = 0;
    m_added.clear();
}
