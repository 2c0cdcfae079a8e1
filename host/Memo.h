#pragma once

#include <QString>

// A memo value: text of any length that can be assigned to a memo field.
class Memo {
public:
    // True when the whole text of the file became the value (decoded as
    // TextStream reads); on failure the value is unchanged. Only a regular
    // file is read: a directory, a FIFO or a device is refused at once.
    bool readfromfile(const QString& path);
    const QString& text() const { return m_text; }
    // Why the last readfromfile failed: the system's reason, "is a directory"
    // or "is not a regular file"; "" after a success.
    const QString& errorReason() const { return m_error; }

private:
    QString m_text;
    QString m_error;
};
