#include "net/Dispatch.h"

#include "data/Team.pb.h"
#include "net/ClassroomState.h"
#include "net/TeamDm.h"

#include <google/protobuf/descriptor.h>
#include <google/protobuf/message.h>
#include <stdexcept>

namespace {
class TFunctionCallback : public TRecvCallbackNotify {
public:
    explicit TFunctionCallback(TRecvCallbackFn fn) : Fn(std::move(fn)) {}
    void Invoke(const QString& peerIp, TUserBase*& user, google::protobuf::Message* request, QIODevice* extra,
                std::unique_ptr<google::protobuf::Message>& response,
                std::unique_ptr<QStringList>& files) override {
        Fn(peerIp, user, request, extra, response, files);
    }

private:
    TRecvCallbackFn Fn;
};
} // namespace

std::shared_ptr<TRecvCallbackNotify> MakeRecvCallback(TRecvCallbackFn fn) {
    return std::make_shared<TFunctionCallback>(std::move(fn));
}

void TTeamDm::RegisterHandler(std::int32_t cmd, const google::protobuf::Descriptor* requestType,
                              std::shared_ptr<TRecvCallbackNotify> handler) {
    if (!requestType || !handler) throw std::invalid_argument("a handler needs a request type and a body");
    auto entry = std::make_unique<HandlerEntry>();
    entry->Descriptor = requestType;
    entry->Handler = std::move(handler);
    if (!Handlers.try_emplace(cmd, std::move(entry)).second)
        throw std::logic_error("command registered twice");
}

void TTeamDm::Dispatch(TDeviceConnection& conn, std::int32_t cmd, const char* body, std::int32_t bodyLength,
                       QIODevice* extra, std::unique_ptr<google::protobuf::Message>& response,
                       std::unique_ptr<QStringList>& files) {
    if (cmd == CmdHeartBeat) return;
    const auto it = Handlers.find(cmd);
    if (it == Handlers.end()) throw TRudException(ErrorTypeUnknow, QString::fromUtf8(UnknownCommandText));
    const HandlerEntry& entry = *it->second;

    const google::protobuf::Message* prototype =
        google::protobuf::MessageFactory::generated_factory()->GetPrototype(entry.Descriptor);
    if (!prototype) throw std::runtime_error("no generated type for the request");
    std::unique_ptr<google::protobuf::Message> request(prototype->New());
    // The outcome does not stop the dispatch: a body that is malformed, cut short or without
    // a required field still reaches the handler with the fields that were read.
    (void)request->ParsePartialFromArray(body, bodyLength);

    TUserBase* const previous = conn.Data;
    TUserBase* user = previous;
    entry.Handler->Invoke(conn.PeerIp(), user, request.get(), extra, response, files);
    if (user) {
        BindRecord(previous, user, std::static_pointer_cast<TDeviceConnection>(conn.shared_from_this()),
                   conn.PeerIp());
        conn.Data = user;
    }
}
