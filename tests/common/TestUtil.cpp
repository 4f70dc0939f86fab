#include "tests/common/TestUtil.h"

#include <QCoreApplication>
#include <QDBusConnection>
#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QThread>

#include <fcntl.h>
#include <mutex>
#include <netinet/in.h>
#include <sys/file.h>
#include <sys/socket.h>
#include <sys/stat.h>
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

namespace {
// Claims port for this process until it ends: an advisory lock on a file named by the port,
// which every test process takes before it hands a port to a program.
bool ClaimPort(std::uint16_t port) {
    const QByteArray folder = QFile::encodeName(QDir::tempPath()) + "/rudtest-ports";
    ::mkdir(folder.constData(), 0777);
    const QByteArray name = folder + '/' + QByteArray::number(port);
    const int fd = ::open(name.constData(), O_RDWR | O_CREAT | O_CLOEXEC, 0666);
    if (fd < 0) return false;
    if (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
        ::close(fd);
        return false;
    }
    return true; // the descriptor stays open, and the claim with it, until the process ends
}

bool PortIsFree(std::uint16_t port) {
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0) return false;
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_ANY);
    addr.sin_port = htons(port);
    const bool free = ::bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) == 0;
    ::close(fd);
    return free;
}
} // namespace

std::uint16_t FreeTcpPort() {
    // Below the kernel's ephemeral range (32768 and up), so no outgoing connection takes it,
    // and claimed for this process: tests side by side never hand their programs one port,
    // even before those programs have bound it.
    constexpr int FirstPort = 20000;
    constexpr int Ports = 32768 - FirstPort;
    static std::mutex lock;
    static int next = -1; // guarded by lock
    std::lock_guard guard(lock);
    if (next < 0) next = int(::getpid() % Ports);
    for (int tries = 0; tries < Ports; ++tries) {
        const auto port = std::uint16_t(FirstPort + next);
        next = (next + 1) % Ports;
        if (ClaimPort(port) && PortIsFree(port)) return port;
    }
    return 0;
}

} // namespace testutil
