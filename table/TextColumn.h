#pragma once

#include <QByteArray>
#include <QString>
#include <QStringList>

// One text field of every record, in table order. Values read from the file stay in
// its bytes and are decoded when asked for, so that opening a large table
// makes no string per record; values stored since are kept as text. A copy is
// cheap and stays as it was when the table changes.
class TextColumn {
public:
    qsizetype size() const { return m_rawCount + m_added.size(); }
    bool isEmpty() const { return size() == 0; }
    QString at(qsizetype i) const;
    QString operator[](qsizetype i) const { return at(i); }
    QStringList toList() const;

    // Fixed-width slots of the file's bytes, cut at the first NUL.
    void setRaw(QByteArray bytes, int width, int codePage);
    void append(const QString& value) { m_added.push_back(value); }
    void clear();

private:
    QByteArray m_raw;
    qsizetype m_rawCount = 0;
    int m_width = 0;
    int m_codePage = 437;
    QStringList m_added;
};
