#pragma once
// The way in of window messages from other programs (internal to the window bus).
//
// Our windows' bus objects live on a receiving thread of their own, never on the main thread:
// a main thread that waits for another program's answer would otherwise leave every call to
// our windows unanswered, and two programs that send to each other at the same moment would
// both wait out their time-outs. The receiving thread only hands each call to the main thread
// through one queue, in the order the calls arrived. The main thread takes them from there in
// two ways:
//  - from its event loop, one at a time and in order, sends and posts alike;
//  - while it waits for the answer to its own send to another program (InboxCall), only the
//    sends (calls whose sender waits for the answer), in order: posts, timers, input and posted
//    work wait for the event loop, as under Win32's SendMessage.
#include <QDBusConnection>
#include <QDBusMessage>
#include <QString>
#include <atomic>
#include <functional>

class TWindowObject;

struct TInboxItem {
    // The receiving window's bus name.
    QString Window;
    // Its sender waits for the answer: it may run while the main thread waits.
    bool Send = false;
    // Runs the message on the main thread (and answers it).
    std::function<void()> Run;
    // Instead of Run, on the main thread, when the window closed before the message ran.
    std::function<void()> Drop;
};

// Main thread. The receiving thread runs while at least one window holds it: the first hold
// starts it, the last release stops it, so it never outlives the objects it serves.
void InboxHold();
void InboxRelease();
bool InboxHeld();

// Main thread, while held: a window's bus object is made and destroyed on the receiving thread
// (destroyed after the calls already on their way to it), so no call can reach one half made or
// half gone. visible belongs to the window and outlives the object.
TWindowObject* InboxMakeObject(const QString& name, const QString& cls, const QString& caption,
                               std::atomic<bool>* visible);
void InboxDeleteObject(TWindowObject* object);

// Any thread (the receiving thread): queues item for the main thread.
void InboxDeliver(TInboxItem item);

// Main thread: the window's messages that have not run yet are dropped (their Drop runs).
void InboxForget(const QString& window);

// Main thread: makes the call on bus and waits for its answer (at most timeoutMs), running the
// sends that reach our windows meanwhile. Returns the answer, or the error in its place.
QDBusMessage InboxCall(const QDBusConnection& bus, const QDBusMessage& call, int timeoutMs);
