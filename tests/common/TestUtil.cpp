#include "tests/common/TestUtil.h"

#include <QCoreApplication>
#include <QDBusConnection>
#include <QDeadlineTimer>
#include <QThread>

#include <atomic>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

namespace testutil {

bool WaitFor(const std::function<bool()>& pred, int timeoutMs) {
    QDeadlineTimer deadline(timeoutMs);
    while (!pred()) {
        if (deadline.hasExpired()) return pred();
        if (QCoreApplication::instance()) QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
        QThread::msleep(2);
    }
    return true;
}

QString BinaryDir() {
    QByteArray env = qgetenv("RUD_TEST_BIN");
    return env.isEmpty() ? QString::fromUtf8(RUD_BINARY_DIR) : QString::fromLocal8Bit(env);
}

QString FakewinPath() {
    return BinaryDir() + "/tools/fakewin/fakewin";
}
QString RudshellPath() {
    return BinaryDir() + "/app/rudshell";
}

bool HaveSessionBus() {
    return QDBusConnection::sessionBus().isConnected();
}

std::uint16_t FreeTcpPort() {
    // Below the kernel's ephemeral range (32768 and up), in a block of this process's own:
    // a port the kernel picked for us could be picked again for a test running beside this
    // one before our program has bound it, and the two programs would then meet on it.
    constexpr int FirstPort = 20000;
    constexpr int BlockPorts = 16;
    constexpr int Blocks = (32768 - FirstPort) / BlockPorts;
    static std::atomic<int> next{0};
    const int base = FirstPort + int(::getpid() % Blocks) * BlockPorts;
    for (int tries = 0; tries < BlockPorts; ++tries) {
        const auto port = std::uint16_t(base + next.fetch_add(1) % BlockPorts);
        const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        if (fd < 0) return 0;
        sockaddr_in addr{};
        addr.sin_family = AF_INET;
        addr.sin_addr.s_addr = htonl(INADDR_ANY);
        addr.sin_port = htons(port);
        const bool free = ::bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) == 0;
        ::close(fd);
        if (free) return port;
    }
    return 0;
}

} // namespace testutil
