#pragma once

#include <QString>

#include <optional>
#include <utility>

// A value or an error message. No exceptions cross an API of ours; callers test ok().
template <class T>
class Result {
public:
    Result(T value)
        : m_value(std::move(value))
    {
    }
    [[nodiscard]] static Result failure(QString message)
    {
        Result r;
        r.m_error = std::move(message);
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

private:
    Result() = default;
    std::optional<T> m_value;
    QString m_error;
};

template <>
class Result<void> {
public:
    Result() = default;
    [[nodiscard]] static Result failure(QString message)
    {
        Result r;
        r.m_failed = true;
        r.m_error = std::move(message);
        return r;
    }

    bool ok() const { return !m_failed; }
    explicit operator bool() const { return ok(); }
    const QString& error() const { return m_error; }

private:
    bool m_failed = false;
    QString m_error;
};

using Status = Result<void>;

// Lets `return fail("…");` serve any Result<T>.
struct Failure {
    QString message;
    template <class T>
    operator Result<T>() const { return Result<T>::failure(message); }
};
[[nodiscard]] inline Failure fail(QString message) { return Failure { std::move(message) }; }
