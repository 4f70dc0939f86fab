/*
 * Adapts a plain function to the handler interface: MakeRecvCallback wraps it in a shared object
 * whose Invoke forwards every argument and returns the function's outcome.
 */
#include "net/Dispatch.h"

namespace {
class TFunctionCallback : public TRecvCallbackNotify {
public:
    explicit TFunctionCallback(TRecvCallbackFn fn) : Fn(std::move(fn)) {}
    THandlerOutcome Invoke(const QString& peerIp, TUserBase*& user, google::protobuf::Message* request,
                           QIODevice* extra, std::unique_ptr<google::protobuf::Message>& response,
                           std::unique_ptr<QStringList>& files) override {
        // The user pointer and the out-parameters are passed by reference, so whatever the
        // function sets reaches the dispatcher.
        return Fn(peerIp, user, request, extra, response, files);
    }

private:
    TRecvCallbackFn Fn;
};
} // namespace

std::shared_ptr<TRecvCallbackNotify> MakeRecvCallback(TRecvCallbackFn fn) {
    return std::make_shared<TFunctionCallback>(std::move(fn));
}
