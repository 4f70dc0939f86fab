#include "net/DeviceServer.h"

#include <QFile>
#include <asio.hpp>
#include <cerrno>
#include <chrono>
#include <list>
#include <sys/socket.h>
#include <sys/time.h>
#include <system_error>
#include <vector>

namespace {
constexpr qint64 FileChunkBytes = 64 * 1024;
constexpr int ListenBacklog = asio::socket_base::max_listen_connections;
// Pause after a failed accept (out of descriptors, say) so the loop does not spin.
constexpr int AcceptRetryDelayMs = 10;
} // namespace

// ---- Connection ----

struct TDeviceConnection::Impl : TByteSource {
    explicit Impl(asio::ip::tcp::socket s) : Socket(std::move(s)), Fd(Socket.native_handle()) {}
    void ReadExact(char* buffer, std::size_t n) override {
        if (n == 0) return;
        asio::error_code ec;
        asio::read(Socket, asio::buffer(buffer, n), ec);
        if (ec) throw TConnectionClosed(ec.message());
    }
    asio::ip::tcp::socket Socket; // read on the connection thread only; closed on destruction
    const int Fd;                 // for writes and shutdown from any thread
};

TDeviceConnection::TDeviceConnection(std::unique_ptr<Impl> impl) : d(std::move(impl)) {
    asio::error_code ec;
    const auto remote = d->Socket.remote_endpoint(ec);
    if (!ec) {
        const auto address = remote.address();
        PeerIpText = QString::fromStdString(
            address.is_v6() && address.to_v6().is_v4_mapped()
                ? asio::ip::make_address_v4(asio::ip::v4_mapped, address.to_v6()).to_string()
                : address.to_string());
        PeerPortValue = remote.port();
    }
    d->Socket.set_option(asio::ip::tcp::no_delay(true), ec);
}

TDeviceConnection::~TDeviceConnection() {
    asio::error_code ec;
    d->Socket.close(ec);
}

TByteSource& TDeviceConnection::Reader() {
    return *d;
}

bool TDeviceConnection::WriteAll(const void* data, std::size_t size) {
    const char* p = static_cast<const char*>(data);
    while (size > 0) {
        if (ShutDown.load()) return false;
        const ssize_t n = ::send(d->Fd, p, size, MSG_NOSIGNAL);
        if (n < 0) {
            if (errno == EINTR) continue;
            Disconnect();
            return false;
        }
        p += n;
        size -= static_cast<std::size_t>(n);
    }
    return true;
}

bool TDeviceConnection::WriteFile(const QString& path) {
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) return false;
    std::vector<char> chunk(FileChunkBytes);
    for (;;) {
        const qint64 n = file.read(chunk.data(), FileChunkBytes);
        if (n < 0) return false;
        if (n == 0) return true;
        if (!WriteAll(chunk.data(), static_cast<std::size_t>(n))) return false;
    }
}

void TDeviceConnection::Disconnect() {
    if (!ShutDown.exchange(true)) ::shutdown(d->Fd, SHUT_RDWR);
}

// ---- Server ----

struct TDeviceServer::Impl {
    struct TRunning {
        std::shared_ptr<TDeviceConnection> Connection;
        std::thread Thread;
        std::atomic<bool> Done{false};
    };

    explicit Impl(TDeviceServerEvents e) : Events(std::move(e)) {}

    TDeviceServerEvents Events;
    std::uint16_t DefaultPort = 0;
    int WriteTimeoutMs = DeviceWriteTimeoutMs; // guarded by Lock
    asio::io_context Context;

    // Serialises Deactivate calls (the watchdog's end step and the destructor may meet); held
    // while connection threads are joined, never taken by them.
    std::mutex StopLock;
    mutable std::mutex Lock; // guards everything below
    std::unique_ptr<asio::ip::tcp::acceptor> Acceptor;
    int AcceptorFd = -1;
    std::uint16_t BoundPort = 0;
    bool Stopping = false;
    std::thread AcceptThread;
    std::list<TRunning> Running;

    void AcceptLoop(asio::ip::tcp::acceptor* acceptor);
    void Serve(TRunning* running);
    void ReapFinished();
};

void TDeviceServer::Impl::Serve(TRunning* running) {
    TDeviceConnection& conn = *running->Connection;
    try {
        if (Events.OnConnect) Events.OnConnect(conn);
        while (conn.Connected())
            Events.OnExecute(conn);
    } catch (...) {
        try {
            if (Events.OnException) Events.OnException(conn, std::current_exception());
        } catch (...) {
        }
    }
    conn.Disconnect();
    try {
        if (Events.OnDisconnect) Events.OnDisconnect(conn);
    } catch (...) {
    }
    running->Done.store(true);
}

void TDeviceServer::Impl::ReapFinished() {
    std::list<TRunning> finished;
    {
        std::lock_guard guard(Lock);
        for (auto it = Running.begin(); it != Running.end();) {
            auto next = std::next(it);
            if (it->Done.load()) finished.splice(finished.end(), Running, it);
            it = next;
        }
    }
    for (auto& r : finished)
        r.Thread.join();
}

void TDeviceServer::Impl::AcceptLoop(asio::ip::tcp::acceptor* acceptor) {
    for (;;) {
        asio::ip::tcp::socket socket(Context);
        asio::error_code ec;
        acceptor->accept(socket, ec);
        {
            std::lock_guard guard(Lock);
            if (Stopping) return;
        }
        ReapFinished();
        if (ec) {
            // A connection that failed before it was accepted, or no descriptor left for it:
            // keep listening.
            std::this_thread::sleep_for(std::chrono::milliseconds(AcceptRetryDelayMs));
            continue;
        }
        int writeTimeoutMs = 0;
        {
            std::lock_guard guard(Lock);
            writeTimeoutMs = WriteTimeoutMs;
        }
        timeval timeout{};
        timeout.tv_sec = writeTimeoutMs / 1000;
        timeout.tv_usec = (writeTimeoutMs % 1000) * 1000;
        ::setsockopt(socket.native_handle(), SOL_SOCKET, SO_SNDTIMEO, &timeout, sizeof timeout);
        auto conn =
            std::make_shared<TDeviceConnection>(std::make_unique<TDeviceConnection::Impl>(std::move(socket)));
        std::lock_guard guard(Lock);
        if (Stopping) {
            conn->Disconnect();
            return;
        }
        TRunning& running = Running.emplace_back();
        running.Connection = std::move(conn);
        try {
            running.Thread = std::thread([this, r = &running] { Serve(r); });
        } catch (const std::system_error&) {
            // No thread to be had: this peer is turned away, the server keeps listening.
            running.Connection->Disconnect();
            Running.pop_back();
        }
    }
}

TDeviceServer::TDeviceServer(TDeviceServerEvents events) : d(std::make_unique<Impl>(std::move(events))) {}

TDeviceServer::~TDeviceServer() {
    Deactivate();
}

void TDeviceServer::SetDefaultPort(std::uint16_t port) {
    std::lock_guard guard(d->Lock);
    d->DefaultPort = port;
}

void TDeviceServer::SetWriteTimeoutMs(int ms) {
    std::lock_guard guard(d->Lock);
    d->WriteTimeoutMs = ms;
}

void TDeviceServer::Activate() {
    std::lock_guard guard(d->Lock);
    if (d->Acceptor) return;
    auto acceptor = std::make_unique<asio::ip::tcp::acceptor>(d->Context);
    const asio::ip::tcp::endpoint endpoint(asio::ip::tcp::v4(), d->DefaultPort);
    acceptor->open(endpoint.protocol());
    acceptor->set_option(asio::socket_base::reuse_address(true));
    acceptor->bind(endpoint); // throws std::system_error when the port is taken
    acceptor->listen(ListenBacklog);
    d->BoundPort = acceptor->local_endpoint().port();
    d->AcceptorFd = acceptor->native_handle();
    d->Stopping = false;
    d->Acceptor = std::move(acceptor);
    d->AcceptThread = std::thread([impl = d.get(), a = d->Acceptor.get()] { impl->AcceptLoop(a); });
}

void TDeviceServer::Deactivate() {
    std::lock_guard stopping(d->StopLock);
    std::thread acceptThread;
    std::unique_ptr<asio::ip::tcp::acceptor> acceptor;
    {
        std::lock_guard guard(d->Lock);
        if (!d->Acceptor) return;
        d->Stopping = true;
        // Wakes the blocked accept; the descriptor stays open until the thread is joined.
        ::shutdown(d->AcceptorFd, SHUT_RDWR);
        acceptThread = std::move(d->AcceptThread);
    }
    acceptThread.join();
    std::list<Impl::TRunning> running;
    {
        std::lock_guard guard(d->Lock);
        acceptor = std::move(d->Acceptor);
        d->AcceptorFd = -1;
        d->BoundPort = 0;
        running.splice(running.end(), d->Running);
    }
    asio::error_code ec;
    acceptor->close(ec);
    for (auto& r : running)
        r.Connection->Disconnect();
    for (auto& r : running)
        r.Thread.join();
}

bool TDeviceServer::Active() const {
    std::lock_guard guard(d->Lock);
    return d->Acceptor != nullptr;
}

std::uint16_t TDeviceServer::Port() const {
    std::lock_guard guard(d->Lock);
    return d->Acceptor ? d->BoundPort : d->DefaultPort;
}

std::size_t TDeviceServer::ConnectionCount() const {
    std::lock_guard guard(d->Lock);
    std::size_t n = 0;
    for (const auto& r : d->Running)
        n += r.Done.load() ? 0 : 1;
    return n;
}
