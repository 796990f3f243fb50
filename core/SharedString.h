// A text shared between threads: every read returns a copy, every write replaces the whole text,
// both under a mutex. Used for the program-wide texts that worker threads read while the interface
// thread may change them.
#pragma once

#include <QString>
#include <mutex>

class SharedString {
public:
    SharedString() = default;
    SharedString(const QString& text) : text_(text) {} // NOLINT(google-explicit-constructor)
    SharedString(const SharedString&) = delete;
    SharedString& operator=(const SharedString&) = delete;

    QString get() const
    {
        std::lock_guard<std::mutex> lock(mutex_);
        return text_;
    }
    void set(const QString& text)
    {
        std::lock_guard<std::mutex> lock(mutex_);
        text_ = text;
    }
    operator QString() const { return get(); } // NOLINT(google-explicit-constructor)
    SharedString& operator=(const QString& text)
    {
        set(text);
        return *this;
    }

private:
    mutable std::mutex mutex_;
    QString text_;
};
