#pragma once
// Command dispatch of the device service: the handler interface, the registry entry and the
// protocol error a dispatch raises.
#include "platform/Guard.h"

#include <QIODevice>
#include <QString>
#include <QStringList>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>

namespace google::protobuf {
class Descriptor;
class Message;
} // namespace google::protobuf

class TUserBase;

// A command handler. Runs on the thread of the connection that carried the request.
//   peerIp   the peer's address as dotted text
//   user     in: the record bound to the connection, or null; out: the record to bind (a
//            login hands back its record; null leaves the binding as it was)
//   request  the parsed request, of the type registered for the command (owned by caller)
//   extra    the request's extra part positioned at 0, or null (owned by caller)
//   response out, null on entry: the reply body, or null for none
//   files    out, null on entry: paths of files sent after the reply body, or null
// May throw: TRudException becomes an error reply of its type, anything else SYSTEM.
class TRecvCallbackNotify {
public:
    virtual ~TRecvCallbackNotify() = default;
    virtual void Invoke(const QString& peerIp, TUserBase*& user, google::protobuf::Message* request,
                        QIODevice* extra, std::unique_ptr<google::protobuf::Message>& response,
                        std::unique_ptr<QStringList>& files) = 0;
};

using TRecvCallbackFn = std::function<void(
    const QString& peerIp, TUserBase*& user, google::protobuf::Message* request, QIODevice* extra,
    std::unique_ptr<google::protobuf::Message>& response, std::unique_ptr<QStringList>& files)>;

// A handler object around a function.
std::shared_ptr<TRecvCallbackNotify> MakeRecvCallback(TRecvCallbackFn fn);

// One registered command: its request type and its handler.
struct HandlerEntry {
    const google::protobuf::Descriptor* Descriptor = nullptr;
    std::shared_ptr<TRecvCallbackNotify> Handler;
};

// Command number (compared as unsigned 32-bit) -> entry. Filled while the data module is
// built, read-only afterwards, so connection threads read it without a lock.
struct TUnsignedCmdLess {
    bool operator()(std::int32_t a, std::int32_t b) const {
        return static_cast<std::uint32_t>(a) < static_cast<std::uint32_t>(b);
    }
};
using THandlerMap = std::map<std::int32_t, std::unique_ptr<HandlerEntry>, TUnsignedCmdLess>;

// The protocol error: Type is an ExceptionType number sent back in rud3.STCException.type.
class TRudException : public AppException {
public:
    TRudException(int type, const QString& message) : AppException(message), Type(type) {}
    int Type;
};
