#include "net/DeviceService.h"

#include "core/Files.h"
#include "core/Text.h"
#include "data/Team.pb.h"
#include "net/ClassroomState.h"

#include <google/protobuf/descriptor.h>
#include <google/protobuf/message.h>
#include <limits>
#include <stdexcept>

namespace {

// A reply that cannot be built without breaking the protocol library's rules (a required
// field missing): no reply, the connection is closed.
class TReplyFault : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

std::string ErrorBody(std::int32_t cmd, int type) {
    rud3::STCException error;
    error.set_cmd(cmd);
    // The generated setter accepts only values of the enum; anything else is a system error.
    error.set_type(rud3::ExceptionType_IsValid(type) ? static_cast<rud3::ExceptionType>(type) : rud3::SYSTEM);
    return error.SerializeAsString();
}

// The body of a response message (empty when it has no bytes).
std::string SerializeResponse(const google::protobuf::Message& response) {
    std::string body;
    const std::size_t size = response.ByteSizeLong();
    if (size < 1) return body;
    if (!response.IsInitialized()) throw TReplyFault("reply lacks a required field");
    if (size > static_cast<std::size_t>(std::numeric_limits<std::int32_t>::max()))
        throw std::length_error("reply body too large");
    body.resize(size);
    if (!response.SerializeToArray(body.data(), static_cast<int>(size)))
        throw TReplyFault("reply could not be serialised");
    return body;
}

} // namespace

TDeviceService::TDeviceService(TDeviceServiceOptions options) : Opts(std::move(options)) {
    if (!Opts.Limits.Memory) Opts.Limits.Memory = std::make_shared<TByteBudget>(InFlightMemoryCapBytes);
    if (!Opts.Limits.Spool) Opts.Limits.Spool = std::make_shared<TByteBudget>(SpoolCapBytes);
    // The shell's own spool folder: what an earlier run left there belongs to nobody now.
    if (Opts.Limits.SpoolDir.isEmpty()) RemoveSpoolLeftovers(SpoolFolder());
    ServerPtr = std::make_unique<TDeviceServer>(TDeviceServerEvents{
        [this](TDeviceConnection& c) { Connect(c); },
        [this](TDeviceConnection& c) { Execute(c); },
        [this](TDeviceConnection& c) { Disconnect(c); },
        [this](TDeviceConnection& c, std::exception_ptr e) { Exception(c, e); },
    });
    ServerPtr->SetDefaultPort(Opts.Port);
    ServerPtr->SetWriteTimeoutMs(Opts.WriteTimeoutMs);
    ServerPtr->SetMaxConnections(Opts.MaxConnections);
}

TDeviceService::~TDeviceService() {
    ServerPtr->Deactivate();
    Handlers.clear();
}

void TDeviceService::RegisterHandler(std::int32_t cmd, const google::protobuf::Descriptor* requestType,
                                     std::shared_ptr<TRecvCallbackNotify> handler) {
    if (!requestType || !handler) throw std::invalid_argument("a handler needs a request type and a body");
    auto entry = std::make_unique<HandlerEntry>();
    entry->Descriptor = requestType;
    entry->Handler = std::move(handler);
    if (!Handlers.try_emplace(cmd, std::move(entry)).second)
        throw std::logic_error("command registered twice");
}

THandlerOutcome TDeviceService::Dispatch(TDeviceConnection& conn, std::int32_t cmd, const char* body,
                                         std::int32_t bodyLength, QIODevice* extra,
                                         std::unique_ptr<google::protobuf::Message>& response,
                                         std::unique_ptr<QStringList>& files) {
    if (cmd == CmdHeartBeat) return {};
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
    THandlerOutcome outcome =
        entry.Handler->Invoke(conn.PeerIp(), user, request.get(), extra, response, files);
    if (user) {
        BindRecord(previous, user, std::static_pointer_cast<TDeviceConnection>(conn.shared_from_this()),
                   conn.PeerIp());
        conn.Data = user;
    }
    return outcome;
}

// ---- Server events ----

void TDeviceService::Connect(TDeviceConnection& conn) {
    conn.Data = nullptr;
}

void TDeviceService::Execute(TDeviceConnection& conn) {
    conn.BeginFrame(Opts.FrameReadTimeoutMs);
    TRequestFrame frame = ReadRequestFrame(conn.Reader(), Opts.Limits);
    if (frame.Kind != TRequestFrame::TKind::Request) {
        TReply refusal;
        refusal.Header.cmd = ReplyCommandOf(frame.Header.cmd);
        refusal.Header.seq = frame.Header.seq;
        refusal.Header.code = ReplyCodeException;
        refusal.Body = ErrorBody(frame.Header.cmd, ErrorTypeSystem);
        refusal.Header.bodyLength = static_cast<std::int32_t>(refusal.Body.size());
        WriteReply(conn, refusal);
        if (frame.Kind == TRequestFrame::TKind::Malformed) {
            // A negative length leaves no way to find the next header.
            conn.Disconnect();
            return;
        }
        // The refused frame's bytes still arrive (within the frame's time); the next header
        // follows them.
        DiscardBytes(conn.Reader(), frame.Skip);
        conn.EndFrame();
        return;
    }
    conn.EndFrame();

    TReply reply = Answer(conn, frame);
    // The request's bytes and their shares of the budgets go back before the reply is
    // written (a slow reader must not hold them).
    frame.ReleaseExtra();
    std::string().swap(frame.Body);
    frame.MemoryHold.Release();
    try {
        WriteReply(conn, reply);
    } catch (...) {
        // A login whose reply could not be written still changed who is online: once this
        // connection has ended, the teams hear of it.
        if (reply.AfterReply) conn.TeamListOnEnd = true;
        throw;
    }
    // What the handler left for after its reply (a login's follow-up) runs now that the
    // record is bound and the reply has left.
    if (reply.AfterReply) reply.AfterReply();
}

TDeviceService::TReply TDeviceService::Answer(TDeviceConnection& conn, TRequestFrame& frame) {
    const FrameHeader& request = frame.Header;
    TReply reply;
    reply.Header.cmd = ReplyCommandOf(request.cmd);
    reply.Header.seq = request.seq;
    // Kept from the handler also when the reply turns into an error: what it changed stays.
    std::function<void()> afterReply;
    const auto refuse = [&](int type) {
        reply.Header.code = ReplyCodeException;
        reply.Body = ErrorBody(request.cmd, type);
        reply.Header.bodyLength = static_cast<std::int32_t>(reply.Body.size());
        reply.Header.extraLength = 0;
        reply.Files.clear();
    };
    try {
        std::unique_ptr<google::protobuf::Message> response;
        std::unique_ptr<QStringList> files;
        THandlerOutcome outcome = Dispatch(conn, request.cmd, frame.Body.data(), request.bodyLength,
                                           frame.Extra.get(), response, files);
        afterReply = std::move(outcome.AfterReply);
        if (outcome.Body)
            reply.Body = *outcome.Body;
        else if (response)
            reply.Body = SerializeResponse(*response);
        std::int64_t extraLength = 0;
        if (files) {
            for (const QString& path : *files) {
                const std::int64_t size = GetFileSize64(path);
                if (size < 0) throw std::runtime_error("reply file missing");
                reply.Files.emplace_back(path, size);
                extraLength += size;
                if (extraLength > std::numeric_limits<std::int32_t>::max())
                    throw std::length_error("reply files too large");
            }
        }
        reply.Header.code = ReplyCodeSuccess;
        reply.Header.bodyLength = static_cast<std::int32_t>(reply.Body.size());
        reply.Header.extraLength = static_cast<std::int32_t>(extraLength);
    } catch (const TRudException& e) {
        refuse(e.Type);
    } catch (const TReplyFault&) {
        throw; // no reply; the connection is closed
    } catch (const std::exception&) {
        refuse(ErrorTypeSystem);
    }
    // Anything else is not an error the protocol can report: it leaves, and the connection
    // is closed.
    reply.AfterReply = std::move(afterReply);
    return reply;
}

void TDeviceService::WriteReply(TDeviceConnection& conn, const TReply& reply) {
    std::string out;
    out.reserve(ReplyHeaderBytes + reply.Body.size());
    AppendReplyHeader(out, reply.Header);
    out += reply.Body;
    // A bound peer may be pushed to from other threads: the whole frame goes under its lock.
    std::unique_lock<std::recursive_mutex> lock;
    if (conn.Data) lock = std::unique_lock(conn.Data->Lock);
    // Queued behind the frames before it; a peer that stops reading holds only its queue.
    if (!conn.SendFrame(std::move(out))) throw TConnectionClosed("reply write failed");
    // Exactly the sizes the header announced; a file that changed closes the connection.
    if (reply.Header.extraLength > 0)
        for (const auto& [path, size] : reply.Files)
            if (!conn.WriteFile(path, size)) throw TConnectionClosed("reply file write failed");
}

void TDeviceService::Disconnect(TDeviceConnection& conn) {
    TUserBase* user = conn.Data;
    conn.Data = nullptr;
    // A record that moved to a newer connection keeps it.
    if (user) UnbindRecordIfBoundTo(user, &conn);
    if (conn.TeamListOnEnd && Opts.RequestTeamList) Opts.RequestTeamList();
}

void TDeviceService::Exception(TDeviceConnection& conn, std::exception_ptr) {
    Trace(QString::fromUtf8(TcpExceptionTrace));
    if (conn.Connected()) conn.Disconnect();
}
