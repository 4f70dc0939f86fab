#pragma once
// The device service's way in and out: the server of the device port, the handler registry,
// and one request's whole trip on its connection's thread: read the frame, dispatch it to its
// handler, turn a failure into an error reply, serialise and size the reply, write it, then
// run what the handler left for after its reply. The service wires the server's events to
// itself; TTeamDm owns one, fills its registry and starts and stops its server.
#include "net/DeviceFrames.h"
#include "net/DeviceServer.h"
#include "net/Dispatch.h"

#include <QString>
#include <cstdint>
#include <exception>
#include <functional>
#include <memory>
#include <string>
#include <utility>
#include <vector>

namespace google::protobuf {
class Descriptor;
class Message;
} // namespace google::protobuf

struct TDeviceServiceOptions {
    // Port of the device server; 0 picks a free one.
    std::uint16_t Port = DevicePort;
    // Frame limits and the folder of spooled extra parts (budgets made when not given).
    TFrameLimits Limits;
    // A write to a device that makes no progress for this long ends its connection.
    int WriteTimeoutMs = DeviceWriteTimeoutMs;
    // A frame that has begun must be read whole within this time.
    int FrameReadTimeoutMs = ::FrameReadTimeoutMs;
    // Device connections open at once.
    std::size_t MaxConnections = MaxDeviceConnections;
    // Asked for when a connection ends whose login changed who is online but whose reply
    // never left (so no team list went out for it).
    std::function<void()> RequestTeamList;
};

class TDeviceService {
public:
    explicit TDeviceService(TDeviceServiceOptions options);
    ~TDeviceService(); // deactivates the server, then empties the registry
    TDeviceService(const TDeviceService&) = delete;
    TDeviceService& operator=(const TDeviceService&) = delete;

    TDeviceServer& Server() { return *ServerPtr; }

    // The registry. Each command number once; a second registration of a number throws
    // std::logic_error.
    THandlerMap Handlers;
    void RegisterHandler(std::int32_t cmd, const google::protobuf::Descriptor* requestType,
                         std::shared_ptr<TRecvCallbackNotify> handler);

    // Runs the handler of cmd on conn's thread: HEART_BEAT returns at once; a command
    // without handler raises TRudException(UNKNOW); the request is parsed from the body
    // (a parse failure does not stop it); a returned record is bound to conn.
    THandlerOutcome Dispatch(TDeviceConnection& conn, std::int32_t cmd, const char* body,
                             std::int32_t bodyLength, QIODevice* extra,
                             std::unique_ptr<google::protobuf::Message>& response,
                             std::unique_ptr<QStringList>& files);

    // The server's events, each on the connection's own thread.
    void Connect(TDeviceConnection& conn);
    // Reads one request and writes its reply.
    void Execute(TDeviceConnection& conn);
    void Disconnect(TDeviceConnection& conn);
    void Exception(TDeviceConnection& conn, std::exception_ptr error);

private:
    // One reply ready to be written: header, body, and the files with the sizes announced.
    struct TReply {
        FrameHeader Header;
        std::string Body;
        std::vector<std::pair<QString, std::int64_t>> Files;
        std::function<void()> AfterReply;
    };
    // The reply of a request that reached its handler, or its error reply.
    TReply Answer(TDeviceConnection& conn, TRequestFrame& frame);
    void WriteReply(TDeviceConnection& conn, const TReply& reply);

    TDeviceServiceOptions Opts;
    std::unique_ptr<TDeviceServer> ServerPtr;
};
