#pragma once
// The handler interface of the device service: what a command handler is given, what it
// hands back, the registry entry, and the protocol error a dispatch raises. The registry and
// the dispatch itself belong to the service (DeviceService.h).
#include "net/NetConstants.h"
#include "platform/Guard.h"

#include <QIODevice>
#include <QString>
#include <QStringList>
#include <concepts>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <type_traits>

namespace google::protobuf {
class Descriptor;
class Message;
} // namespace google::protobuf

class TUserBase;

// What a handler hands back besides its response message and reply files.
struct THandlerOutcome {
    // The reply body already serialised (a cached reply), in place of a response message.
    std::shared_ptr<const std::string> Body;
    // Runs once the reply has been written whole (a login's follow-up: its first team list
    // must find the new team bound and free to be pushed to); dropped when no reply leaves.
    std::function<void()> AfterReply;
};

// A command handler. Runs on the thread of the connection that carried the request.
//   peerIp   the peer's address as dotted text
//   user     in: the record bound to the connection, or null; out: the record to bind (a
//            login hands back its record; null leaves the binding as it was)
//   request  the parsed request, of the type registered for the command (owned by caller)
//   extra    the request's extra part positioned at 0, or null (owned by caller)
//   response out, null on entry: the reply body, or null for none
//   files    out, null on entry: paths of files sent after the reply body, or null
// Returns the serialised body or the after-reply work, when it has either.
// May throw: TRudException becomes an error reply of its type, anything else SYSTEM.
class TRecvCallbackNotify {
public:
    virtual ~TRecvCallbackNotify() = default;
    virtual THandlerOutcome Invoke(const QString& peerIp, TUserBase*& user,
                                   google::protobuf::Message* request, QIODevice* extra,
                                   std::unique_ptr<google::protobuf::Message>& response,
                                   std::unique_ptr<QStringList>& files) = 0;
};

using TRecvCallbackFn = std::function<THandlerOutcome(
    const QString& peerIp, TUserBase*& user, google::protobuf::Message* request, QIODevice* extra,
    std::unique_ptr<google::protobuf::Message>& response, std::unique_ptr<QStringList>& files)>;

// A handler object around a function.
std::shared_ptr<TRecvCallbackNotify> MakeRecvCallback(TRecvCallbackFn fn);

// The same around a function that hands back nothing but its out-parameters.
template <class F>
requires std::is_void_v < std::invoke_result_t < F&, const QString&, TUserBase*&, google::protobuf::Message*,
    QIODevice*, std::unique_ptr<google::protobuf::Message>
&, std::unique_ptr<QStringList>& >> std::shared_ptr<TRecvCallbackNotify> MakeRecvCallback(F fn) {
    return MakeRecvCallback(TRecvCallbackFn(
        [fn = std::move(fn)](const QString& peerIp, TUserBase*& user, google::protobuf::Message* request,
                             QIODevice* extra, std::unique_ptr<google::protobuf::Message>& response,
                             std::unique_ptr<QStringList>& files) mutable {
            fn(peerIp, user, request, extra, response, files);
            return THandlerOutcome{};
        }));
}

// One registered command: its request type and its handler.
struct HandlerEntry {
    const google::protobuf::Descriptor* Descriptor = nullptr;
    std::shared_ptr<TRecvCallbackNotify> Handler;
};

// Command number (compared as unsigned 32-bit) -> entry. Filled before the server accepts its
// first connection (the data module's constructor, or a test before it activates the server),
// read-only afterwards, so connection threads read it without a lock.
using THandlerMap = std::map<std::int32_t, std::unique_ptr<HandlerEntry>, TUnsignedLess>;

// The protocol error: Type is an ExceptionType number sent back in rud3.STCException.type.
class TRudException : public AppException {
public:
    TRudException(int type, const QString& message) : AppException(message), Type(type) {}
    int Type;
};
