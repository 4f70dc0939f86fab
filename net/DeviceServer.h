#pragma once
// The device service's TCP server: IPv4, SO_REUSEADDR, an acceptor thread and one thread per
// connection (synchronous Asio). Connections are shared-owned: a thread that writes to a
// peer (a push) holds a shared_ptr, so the socket it writes to is never closed or reused
// under it; a closed connection's writes simply fail.
#include "net/DeviceFrames.h"

#include <QString>
#include <atomic>
#include <cstdint>
#include <exception>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>

class TUserBase;

class TDeviceConnection : public std::enable_shared_from_this<TDeviceConnection> {
public:
    ~TDeviceConnection();
    TDeviceConnection(const TDeviceConnection&) = delete;
    TDeviceConnection& operator=(const TDeviceConnection&) = delete;

    // The peer's address as dotted IPv4 text ("10.0.0.21").
    const QString& PeerIp() const { return PeerIpText; }
    std::uint16_t PeerPort() const { return PeerPortValue; }

    // Writes every byte (MSG_NOSIGNAL). Any thread; callers serialise whole frames with the
    // bound record's Lock. False when the connection is closed or the write failed (the
    // connection is then shut down; its reading thread ends it).
    bool WriteAll(const void* data, std::size_t size);
    // Writes a file's whole content; false when it cannot be read or the write failed.
    bool WriteFile(const QString& path);
    // True until the connection was shut down (by either side or by the server).
    bool Connected() const { return !ShutDown.load(); }
    // Ends the connection: both directions are shut down, a blocked read returns.
    void Disconnect();

    // The peer record bound to this connection, or null. Only the connection's own thread
    // reads or writes it.
    TUserBase* Data = nullptr;

    // The reading side (connection thread only).
    TByteSource& Reader();

    struct Impl;
    explicit TDeviceConnection(std::unique_ptr<Impl> impl);

private:
    std::unique_ptr<Impl> d;
    QString PeerIpText;
    std::uint16_t PeerPortValue = 0;
    std::atomic<bool> ShutDown{false};
};

// What the server calls, each on the connection's own thread.
struct TDeviceServerEvents {
    std::function<void(TDeviceConnection&)> OnConnect;
    // Handles at most one request; called again and again while the connection lives. An
    // exception ends the connection (OnException, then OnDisconnect).
    std::function<void(TDeviceConnection&)> OnExecute;
    std::function<void(TDeviceConnection&)> OnDisconnect;
    std::function<void(TDeviceConnection&, std::exception_ptr)> OnException;
};

class TDeviceServer {
public:
    explicit TDeviceServer(TDeviceServerEvents events);
    ~TDeviceServer(); // deactivates
    TDeviceServer(const TDeviceServer&) = delete;
    TDeviceServer& operator=(const TDeviceServer&) = delete;

    // Port to listen on when activated (0: any free port, read back with Port()).
    void SetDefaultPort(std::uint16_t port);
    // How long a write to a connection accepted from now on may make no progress before it
    // fails (DeviceWriteTimeoutMs unless set).
    void SetWriteTimeoutMs(int ms);
    // Binds 0.0.0.0:port with SO_REUSEADDR and starts accepting. Throws std::system_error
    // when the port cannot be had. Activating an active server does nothing.
    void Activate();
    // Stops accepting, ends every connection and waits for their threads. Any thread except
    // a connection thread of this server.
    void Deactivate();
    bool Active() const;
    // The port actually bound while active.
    std::uint16_t Port() const;
    // Connections currently open.
    std::size_t ConnectionCount() const;

    struct Impl;

private:
    std::unique_ptr<Impl> d;
};
