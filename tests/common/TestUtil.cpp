#include "tests/common/TestUtil.h"

#include <QCoreApplication>
#include <QDBusConnection>
#include <QDeadlineTimer>
#include <QThread>

namespace testutil {

bool WaitFor(const std::function<bool()>& pred, int timeoutMs) {
    QDeadlineTimer deadline(timeoutMs);
    while (!pred()) {
        if (deadline.hasExpired()) return pred();
        if (QCoreApplication::instance())
            QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
        QThread::msleep(2);
    }
    return true;
}

QString BinaryDir() {
    QByteArray env = qgetenv("RUD_TEST_BIN");
    return env.isEmpty() ? QString::fromUtf8(RUD_BINARY_DIR) : QString::fromLocal8Bit(env);
}

QString FakewinPath() { return BinaryDir() + "/tools/fakewin/fakewin"; }
QString RudshellPath() { return BinaryDir() + "/app/rudshell"; }

bool HaveSessionBus() { return QDBusConnection::sessionBus().isConnected(); }

} // namespace testutil
