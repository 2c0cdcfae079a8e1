#include "TextColumn.h"

#include "CodePage.h"

QString TextColumn::at(qsizetype i) const
{
    if (i < 0 || i >= size())
        return {};
    if (i >= m_rawCount)
        return m_added.at(i - m_rawCount);
    QByteArrayView slot(m_raw.constData() + i * m_width, m_width);
    if (const qsizetype nul = slot.indexOf('\0'); nul >= 0)
        slot = slot.first(nul);
    return codepage::decode(m_codePage, slot);
}

QStringList TextColumn::toList() const
{
    QStringList list;
    list.reserve(size());
    for (qsizetype i = 0; i < size(); ++i)
        list.push_back(at(i));
    return list;
}

void TextColumn::setRaw(QByteArray bytes, int width, int codePage)
{
    m_raw = std::move(bytes);
    m_width = width;
    m_rawCount = width > 0 ? m_raw.size() / width : 0;
    m_codePage = codePage;
    m_added.clear();
}

void TextColumn::clear()
{
    m_raw.clear();
    m_rawCount = 0;
    m_added.clear();
}
