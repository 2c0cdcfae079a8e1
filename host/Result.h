#pragma once

#include <QString>

#include <optional>
#include <utility>

// What kind of failure an error is, for the callers that act on it: the
// message is for people, the kind for code.
enum class ErrorKind {
    Other, // none of the kinds below
    Usage, // the command line asks for what cannot be done
    NotFound, // what was asked for is not there
    Busy, // another program holds it
    Damaged, // a file is not the table or memo file it should be
    IO, // the system failed a file operation; the message gives its reason
    FileSizeLimit, // a write would take a file past the size limit the system sets
    NotAFile, // a directory, FIFO, device or link is where a regular file of its own is wanted
    Exists, // the name is taken
    Refused, // not done as asked: an answer or an option would have it done
};

// A value or an error message with its kind. No exceptions cross an API of
// ours; callers test ok().
template <class T>
class Result {
public:
    Result(T value)
        : m_value(std::move(value))
    {
    }
    [[nodiscard]] static Result failure(QString message, ErrorKind kind = ErrorKind::Other)
    {
        Result r;
        r.m_error = std::move(message);
        r.m_kind = kind;
        return r;
    }

    bool ok() const { return m_value.has_value(); }
    explicit operator bool() const { return ok(); }
    T& value() { return *m_value; }
    const T& value() const { return *m_value; }
    T& operator*() { return *m_value; }
    const T& operator*() const { return *m_value; }
    T* operator->() { return &*m_value; }
    const T* operator->() const { return &*m_value; }
    const QString& error() const { return m_error; }
    ErrorKind kind() const { return m_kind; }

private:
    Result() = default;
    std::optional<T> m_value;
    QString m_error;
    ErrorKind m_kind = ErrorKind::Other;
};

template <>
class Result<void> {
public:
    Result() = default;
    [[nodiscard]] static Result failure(QString message, ErrorKind kind = ErrorKind::Other)
    {
        Result r;
        r.m_failed = true;
        r.m_error = std::move(message);
        r.m_kind = kind;
        return r;
    }

    bool ok() const { return !m_failed; }
    explicit operator bool() const { return ok(); }
    const QString& error() const { return m_error; }
    ErrorKind kind() const { return m_kind; }

private:
    bool m_failed = false;
    QString m_error;
    ErrorKind m_kind = ErrorKind::Other;
};

using Status = Result<void>;

// Lets `return fail("…");` serve any Result<T>.
struct Failure {
    QString message;
    ErrorKind kind = ErrorKind::Other;
    template <class T> operator Result<T>() const { return Result<T>::failure(message, kind); }
};
[[nodiscard]] inline Failure fail(QString message, ErrorKind kind = ErrorKind::Other)
{
    return Failure { std::move(message), kind };
}
// Passes a failure on as it is, message and kind.
template <class T> [[nodiscard]] Failure fail(const Result<T>& cause)
{
    return Failure { cause.error(), cause.kind() };
}
