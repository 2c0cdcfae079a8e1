#pragma once

#include <QString>
#include <QStringList>

#include <functional>
#include <memory>

// One text field of every record, in table order. Values already in the file
// are read from it one at a time when asked for, so that opening a large table
// reads no record; values stored since are kept as text. A copy is cheap and
// keeps the records it had when the table changes.
class TextColumn {
public:
    // Reads the value of the i-th record that was in the file when it was
    // opened; the source says "" once its table is gone.
    using Source = std::function<QString(qsizetype i)>;

    qsizetype size() const { return m_fileCount + m_added.size(); }
    bool isEmpty() const { return size() == 0; }
    QString at(qsizetype i) const;
    QString operator[](qsizetype i) const { return at(i); }

    void setSource(std::shared_ptr<const Source> source, qsizetype count);
    void append(const QString& value) { m_added.push_back(value); }
    void clear();

private:
    std::shared_ptr<const Source> m_source;
    qsizetype m_fileCount = 0;
    QStringList m_added;
};
