#pragma once

#include <QString>

// A memo value: text of any length that can be assigned to a memo field.
class Memo {
public:
    // True when the whole text of the file became the value (decoded as
    // TextStream reads); on failure the value is unchanged.
    bool readfromfile(const QString& path);
    const QString& text() const { return m_text; }

private:
    QString m_text;
};
