#include "platform/Guard.h"

#include "platform/Dialogs.h"

void ShowCurrentException() noexcept {
    QString message;
    try {
        if (std::current_exception()) throw;
    } catch (const AppException& e) {
        message = e.Message;
    } catch (const std::exception& e) {
        message = QString::fromUtf8(e.what());
    } catch (...) {
        // Anything else is shown as an error without a message.
    }
    try {
        Dialogs().ShowError(message);
    } catch (...) {
        // The error dialog itself failed: nothing more can be shown.
    }
}
