#include "platform/WindowBus.h"

#include "platform/Guard.h"
#include "platform/MainThread.h"
#include "platform/WindowInbox.h"
#include "platform/WindowNames.h"
#include "platform/WindowObject.h"

#include <QCoreApplication>
#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDBusMessage>
#include <QDBusReply>
#include <QDBusVariant>
#include <QHash>
#include <QMetaObject>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <unistd.h>
#include <utility>

namespace {

// Questions to the bus daemon (ListNames, NameHasOwner) and property reads of a window.
constexpr int BusQueryTimeoutMs = 2000;
// Asking another program to show or hide a window.
constexpr int ShowWindowTimeoutMs = 2000;
constexpr const char* ClientConnectionName = "rud-window-client";
constexpr const char* DBusService = "org.freedesktop.DBus";
constexpr const char* DBusPath = "/org/freedesktop/DBus";
constexpr const char* DBusInterface = "org.freedesktop.DBus";

std::atomic<int> WindowSerial{0};
std::atomic<quint64> FindWindowCalls{0};

// Windows of this process by bus name. Entries are added and removed on the main thread;
// any thread may look one up, and reads a window's atomic fields only under this lock.
std::mutex RegistryMutex;
QHash<QString, TLocalWindow*> Registry;

// The connection every outgoing call of this process uses, from any thread (QtDBus
// connections are thread-safe). Its own connection, so calls from several threads leave
// in the order they were made.
QDBusConnection ClientBus() {
    static std::once_flag once;
    std::call_once(once,
                   [] { QDBusConnection::connectToBus(QDBusConnection::SessionBus, ClientConnectionName); });
    return QDBusConnection(ClientConnectionName);
}

QStringList ListBusNames() {
    QDBusConnection bus = ClientBus();
    if (!bus.isConnected()) return {};
    QDBusMessage call = QDBusMessage::createMethodCall(DBusService, DBusPath, DBusInterface, "ListNames");
    QDBusMessage reply = bus.call(call, QDBus::Block, BusQueryTimeoutMs);
    if (reply.type() != QDBusMessage::ReplyMessage || reply.arguments().isEmpty()) return {};
    return reply.arguments().first().toStringList();
}

bool NameHasOwner(const QString& name) {
    QDBusConnection bus = ClientBus();
    if (!bus.isConnected()) return false;
    QDBusMessage call = QDBusMessage::createMethodCall(DBusService, DBusPath, DBusInterface, "NameHasOwner");
    call << name;
    QDBusMessage reply = bus.call(call, QDBus::Block, BusQueryTimeoutMs);
    return reply.type() == QDBusMessage::ReplyMessage && !reply.arguments().isEmpty() &&
           reply.arguments().first().toBool();
}

QDBusMessage WindowCall(const QString& name, const char* method) {
    QDBusMessage call = QDBusMessage::createMethodCall(name, WindowObjectPath, WindowInterface, method);
    call.setAutoStartService(false);
    return call;
}

// A call to another program's window: true when its answer came within timeoutMs.
bool CallRemote(QDBusMessage call, int timeoutMs, QVariant* answer) {
    QDBusConnection bus = ClientBus();
    if (!bus.isConnected()) return false;
    timeoutMs = std::max(timeoutMs, 1);
    // The main thread serves the sends to our windows while it waits (the other program may
    // be sending to us before it answers); any other thread just waits.
    QDBusMessage reply = IsMainThread() && InboxHeld() ? InboxCall(bus, call, timeoutMs)
                                                       : bus.call(call, QDBus::Block, timeoutMs);
    if (reply.type() != QDBusMessage::ReplyMessage || reply.arguments().size() != 1) return false;
    if (answer) *answer = reply.arguments().first();
    return true;
}

bool PostRemote(QDBusMessage call) {
    QDBusConnection bus = ClientBus();
    // send() flags a method call as expecting no reply.
    return bus.isConnected() && bus.send(call);
}

bool IsLocal(const QString& name) {
    std::lock_guard lock(RegistryMutex);
    return Registry.contains(name);
}

// Main thread only: the window may be looked up and used without the lock, since windows
// are destroyed on the main thread too.
TLocalWindow* LocalWindow(const QString& name) {
    std::lock_guard lock(RegistryMutex);
    return Registry.value(name, nullptr);
}

using TLocalCall = std::function<LRESULT(TLocalWindow&)>;

// What a send to our own window shares with the code that runs it on the main thread. The
// sender may give up (time-out) before it runs: shared ownership keeps it valid for both.
struct TLocalSend {
    std::mutex Mutex;
    std::condition_variable Cond;
    bool Done = false;
    bool Delivered = false;
    LRESULT Result = 0;
};

// A send to a window of this process: run at once on the main thread, queued and waited
// for (with the time-out) from any other.
bool SendLocal(const QString& name, TLocalCall fn, int timeoutMs, LRESULT* result) {
    if (IsMainThread()) {
        TLocalWindow* w = LocalWindow(name);
        if (!w) return false;
        const LRESULT r = fn(*w);
        if (result) *result = r;
        return true;
    }
    if (!QCoreApplication::instance() || MainThreadShuttingDown()) return false;
    auto state = std::make_shared<TLocalSend>();
    QueueOnMainThread([state, name, fn = std::move(fn)] {
        TLocalWindow* w = LocalWindow(name);
        LRESULT r = 0;
        if (w) r = fn(*w);
        {
            std::lock_guard lock(state->Mutex);
            state->Done = true;
            state->Delivered = w != nullptr;
            state->Result = r;
        }
        state->Cond.notify_all();
    });
    std::unique_lock lock(state->Mutex);
    if (!state->Cond.wait_for(lock, std::chrono::milliseconds(std::max(timeoutMs, 0)),
                              [&] { return state->Done; }))
        return false;
    if (result) *result = state->Result;
    return state->Delivered;
}

void PostLocal(const QString& name, TLocalCall fn) {
    QueueOnMainThread([name, fn = std::move(fn)] {
        if (TLocalWindow* w = LocalWindow(name)) fn(*w);
    });
}

} // namespace

struct TLocalWindow {
    QString Cls;
    QString Caption;
    QString Name;
    QString ConnectionName;
    std::atomic<bool> Visible{false};
    TWindowHandlers Handlers;
    bool Registered = false;
    // Made and destroyed on the receiving thread.
    TWindowObject* Object = nullptr;

    LRESULT Message(UINT msg, WPARAM wParam, LPARAM lParam) {
        LRESULT r = 0;
        if (Handlers.OnMessage) GuardEvent([&] { r = Handlers.OnMessage(msg, wParam, lParam); });
        return r;
    }
    LRESULT CopyData(WPARAM wParam, const COPYDATASTRUCT& data) {
        LRESULT r = 0;
        if (Handlers.OnCopyData) GuardEvent([&] { r = Handlers.OnCopyData(wParam, data); });
        return r;
    }
    // Answers whether the window was visible before.
    bool Show(int cmd) {
        const bool was = Visible.exchange(cmd != SW_HIDE);
        ShowHandler(cmd);
        return was;
    }
    void ShowHandler(int cmd) {
        if (Handlers.OnShow) GuardEvent([&] { Handlers.OnShow(cmd); });
    }
};

void TWindowObject::Deliver(TRun run) {
    const QDBusMessage call = message();
    const QDBusConnection bus = connection();
    // A post (flagged no-reply-expected) is never answered; a send is answered by the main
    // thread once it ran the message.
    const bool send = call.isReplyRequired();
    if (send) setDelayedReply(true);
    auto closed = [call, bus] {
        bus.send(call.createErrorReply(QDBusError::UnknownObject, "The window was closed."));
    };
    TInboxItem item;
    item.Window = Name;
    item.Send = send;
    item.Run = [name = Name, run = std::move(run), call, bus, send, closed] {
        TLocalWindow* w = LocalWindow(name);
        if (!w) {
            if (send) closed();
            return;
        }
        const QVariant answer = run(*w);
        if (send) bus.send(call.createReply(answer));
    };
    if (send) item.Drop = closed;
    InboxDeliver(std::move(item));
}
qlonglong TWindowObject::SendMessage(uint msg, qulonglong wParam, qlonglong lParam) {
    Deliver([=](TLocalWindow& w) { return QVariant(qlonglong(w.Message(msg, wParam, lParam))); });
    return 0;
}
qlonglong TWindowObject::CopyData(qulonglong wParam, qulonglong dwData, const QByteArray& data) {
    Deliver([=](TLocalWindow& w) {
        return QVariant(qlonglong(w.CopyData(wParam, COPYDATASTRUCT{dwData, data})));
    });
    return 0;
}
bool TWindowObject::ShowWindow(int cmd) {
    // The visibility changes as the call arrives, so that a property read that comes after it
    // sees the new value; the program's own handler runs on the main thread in turn.
    const bool was = VisibleFlag->exchange(cmd != SW_HIDE);
    Deliver([=](TLocalWindow& w) {
        w.ShowHandler(cmd);
        return QVariant(was);
    });
    return was;
}

TBusWindow::TBusWindow(const QString& cls, const QString& caption, bool visible, TWindowHandlers handlers)
    : d(std::make_unique<TLocalWindow>()) {
    const int serial = ++WindowSerial;
    d->Cls = cls;
    d->Caption = caption;
    d->Name = WindowBusName(cls, caption, ::getpid(), serial);
    d->ConnectionName = QString("rud-window-%1").arg(serial);
    d->Visible = visible;
    d->Handlers = std::move(handlers);
    InboxHold();
    d->Object = InboxMakeObject(d->Name, cls, caption, &d->Visible);
    // Known locally before it can be found on the bus, so a send that found it is delivered.
    {
        std::lock_guard lock(RegistryMutex);
        Registry.insert(d->Name, d.get());
    }
    QDBusConnection bus = QDBusConnection::connectToBus(QDBusConnection::SessionBus, d->ConnectionName);
    if (!bus.isConnected() || !bus.interface()) return;
    if (!bus.registerObject(WindowObjectPath, d->Object,
                            QDBusConnection::ExportAllSlots | QDBusConnection::ExportAllProperties))
        return;
    QDBusReply<QDBusConnectionInterface::RegisterServiceReply> reply = bus.interface()->registerService(
        d->Name, QDBusConnectionInterface::DontQueueService, QDBusConnectionInterface::DontAllowReplacement);
    d->Registered = reply.isValid() && reply.value() == QDBusConnectionInterface::ServiceRegistered;
}

TBusWindow::~TBusWindow() {
    {
        std::lock_guard lock(RegistryMutex);
        Registry.remove(d->Name);
    }
    QDBusConnection bus(d->ConnectionName);
    if (bus.isConnected()) {
        if (d->Registered && bus.interface()) bus.interface()->unregisterService(d->Name);
        bus.unregisterObject(WindowObjectPath);
    }
    // The object goes before its connection: QtDBus drops its hold on it (synchronously,
    // on the connection's thread) while the connection still exists, so nothing of the
    // connection's later teardown can reach the object. It goes on its own thread, after the
    // calls already on their way to it.
    InboxDeleteObject(std::exchange(d->Object, nullptr));
    // Its senders hear at once that it is gone, rather than at their time-outs.
    InboxForget(d->Name);
    QDBusConnection::disconnectFromBus(d->ConnectionName);
    InboxRelease();
}

HWND TBusWindow::Handle() const {
    return HWND(d->Name);
}
bool TBusWindow::IsRegistered() const {
    return d->Registered;
}
QString TBusWindow::Class() const {
    return d->Cls;
}
QString TBusWindow::Caption() const {
    return d->Caption;
}
bool TBusWindow::Visible() const {
    return d->Visible.load();
}
void TBusWindow::SetVisible(bool visible) {
    d->Visible.store(visible);
}

std::vector<HWND> FindWindows(const QString& cls, const QString& caption) {
    const QString clsEscaped = EscapeBusPart(cls);
    const QString captionEscaped = EscapeBusPart(caption);
    std::vector<HWND> found;
    for (const QString& name : ListBusNames()) {
        TNameParts parts;
        if (!ParseWindowName(name, &parts)) continue;
        if (!cls.isEmpty() && parts.ClassEscaped != clsEscaped) continue;
        if (!caption.isEmpty() && parts.CaptionEscaped != captionEscaped) continue;
        found.emplace_back(name);
    }
    return found;
}

HWND FindWindow(const QString& cls, const QString& caption) {
    ++FindWindowCalls;
    std::vector<HWND> found = FindWindows(cls, caption);
    return found.empty() ? HWND() : found.front();
}

quint64 FindWindowCallCount() {
    return FindWindowCalls.load();
}

bool IsWindow(const HWND& wnd) {
    if (wnd.IsNull()) return false;
    return IsLocal(wnd.Name) || NameHasOwner(wnd.Name);
}

bool IsWindowVisible(const HWND& wnd) {
    if (wnd.IsNull()) return false;
    {
        std::lock_guard lock(RegistryMutex);
        if (TLocalWindow* w = Registry.value(wnd.Name, nullptr)) return w->Visible.load();
    }
    QDBusMessage call =
        QDBusMessage::createMethodCall(wnd.Name, WindowObjectPath, "org.freedesktop.DBus.Properties", "Get");
    call.setAutoStartService(false);
    call << QString(WindowInterface) << QString("Visible");
    QVariant answer;
    if (!CallRemote(call, BusQueryTimeoutMs, &answer)) return false;
    return answer.value<QDBusVariant>().variant().toBool();
}

bool ShowWindow(const HWND& wnd, int cmd) {
    if (wnd.IsNull()) return false;
    if (IsLocal(wnd.Name))
        return SendLocal(
            wnd.Name, [cmd](TLocalWindow& w) { return LRESULT(w.Show(cmd)); }, ShowWindowTimeoutMs, nullptr);
    QDBusMessage call = WindowCall(wnd.Name, "ShowWindow");
    call << cmd;
    return CallRemote(call, ShowWindowTimeoutMs, nullptr);
}

namespace {
void PostAny(const QString& name, UINT msg, WPARAM wParam, LPARAM lParam) {
    if (IsLocal(name)) {
        PostLocal(name, [msg, wParam, lParam](TLocalWindow& w) { return w.Message(msg, wParam, lParam); });
        return;
    }
    QDBusMessage call = WindowCall(name, "SendMessage");
    call << uint(msg) << qulonglong(wParam) << qlonglong(lParam);
    PostRemote(call);
}
} // namespace

bool PostMessage(const HWND& wnd, UINT msg, WPARAM wParam, LPARAM lParam) {
    if (wnd.IsNull()) return false;
    if (!IsLocal(wnd.Name) && !NameHasOwner(wnd.Name)) return false;
    PostAny(wnd.Name, msg, wParam, lParam);
    return true;
}

bool SendMessageTimeout(const HWND& wnd, UINT msg, WPARAM wParam, LPARAM lParam, int timeoutMs,
                        LRESULT* result) {
    if (wnd.IsNull()) return false;
    if (IsLocal(wnd.Name))
        return SendLocal(
            wnd.Name, [msg, wParam, lParam](TLocalWindow& w) { return w.Message(msg, wParam, lParam); },
            timeoutMs, result);
    QDBusMessage call = WindowCall(wnd.Name, "SendMessage");
    call << uint(msg) << qulonglong(wParam) << qlonglong(lParam);
    QVariant answer;
    if (!CallRemote(call, timeoutMs, &answer)) return false;
    if (result) *result = answer.toLongLong();
    return true;
}

bool SendCopyData(const HWND& wnd, WPARAM wParam, std::uint64_t dwData, const QByteArray& data, int timeoutMs,
                  LRESULT* result) {
    if (wnd.IsNull()) return false;
    if (IsLocal(wnd.Name))
        return SendLocal(
            wnd.Name,
            [wParam, dwData, data](TLocalWindow& w) {
                return w.CopyData(wParam, COPYDATASTRUCT{dwData, data});
            },
            timeoutMs, result);
    QDBusMessage call = WindowCall(wnd.Name, "CopyData");
    call << qulonglong(wParam) << qulonglong(dwData) << data;
    QVariant answer;
    if (!CallRemote(call, timeoutMs, &answer)) return false;
    if (result) *result = answer.toLongLong();
    return true;
}

void BroadcastSystemMessage(UINT msg, WPARAM wParam, LPARAM lParam) {
    bool remote = false;
    for (const QString& name : ListBusNames()) {
        if (!ParseWindowName(name, nullptr)) continue;
        remote = remote || !IsLocal(name);
        PostAny(name, msg, wParam, lParam);
    }
    // One question to the daemon after the posts: the connection delivers in order, so
    // when it is answered every post has left, even if the caller ends right away (as a
    // second copy of the shell does).
    if (remote) NameHasOwner(DBusService);
}
