#pragma once
// The program's exception type and the one guard at every event entry point (slots,
// timers, bus messages): nothing crosses Qt's event loop; the message is shown instead.
#include <QString>
#include <exception>
#include <string>

class AppException : public std::exception {
public:
    explicit AppException(QString message = {}) : Message(std::move(message)), Utf8(Message.toStdString()) {}
    const char* what() const noexcept override { return Utf8.c_str(); }
    QString Message;

private:
    std::string Utf8;
};

// Shows the current exception's message through the dialog service. Call from a catch.
void ShowCurrentException() noexcept;

// Runs fn; any exception is shown and swallowed. Returns false when one was thrown.
template <class F> bool GuardEvent(F&& fn) noexcept {
    try {
        fn();
        return true;
    } catch (...) {
        ShowCurrentException();
        return false;
    }
}
