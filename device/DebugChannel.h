// The debug channel: one long-lived TCP connection to the device runtime's debug port, reached
// through a bridge forward from the first free local port of 20080..21179, a session forward
// (ForwardSessionPort) that the session's end removes, not Close. A receive thread reads
// whole frames (headers and bodies gathered across time-outs, every size bounded) and hands the
// device's pauses, variable dumps and texts to the sink on its own thread; frames of other types
// or with another tag than the session tag (g_nDebugSessionTag) are read and dropped. Frames are sent whole under one lock, with a send
// time-out, from any thread; the interface thread posts breakpoint tables instead of waiting for that lock. No lock is held across the bridge call, the connect or a message box,
// so a Close from the interface thread never waits for an Open in progress: that Open then fails
// quietly. The receive thread is a registered worker; its stop token (set by Close or the
// program's end) wakes its receive at once. A sink may Close the channel it is called from: its
// thread then ends on its own once the sink returns, and the next Close from another thread (the
// destructor's too) waits for it. The channel is never destroyed from a sink.
#pragma once

#include "device/DebugFrames.h"
#include "platform/Workers.h"

#include <QByteArray>
#include <QString>
#include <atomic>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <memory>
#include <optional>
#include <vector>

struct DebugChannelSink {
    std::function<void(int line, const QString& file)> paused;  // type 6
    std::function<void(const QByteArray& dump)> variables;      // type 7, the body without terminator
    std::function<void(const QString& text)> text;              // type 10
    // The device closed the connection, or sent what cannot be read: the receive thread has ended
    // on its own, the connection is still held until Close. Never called for a Close or the
    // program's end.
    std::function<void()> closed{};
};

class DebugChannel {
public:
    DebugChannel() = default;
    ~DebugChannel();
    DebugChannel(const DebugChannel&) = delete;
    DebugChannel& operator=(const DebugChannel&) = delete;

    // Any thread, also while frames arrive: a sink call in progress finishes with the old sink.
    void SetSink(DebugChannelSink sink);

    // Finds a free local port, forwards it to devicePort of the device, connects and starts the
    // receive thread. Shows the failure's message box and returns false.
    bool Open(const QString& serial, int devicePort);
    // Ends the receive thread and closes the connection; harmless when nothing is open.
    void Close();
    bool IsOpen() const;
    int LocalPort() const { return localPort_; }
    // The receive thread is running (it ends on its own when the device closes or misbehaves).
    bool Receiving() const { return receiving_; }

    // One whole frame; false (with the message box of the failed part) when it cannot be sent.
    bool SendCommand(int32_t type);
    bool SendBreakpoints(const std::vector<BreakpointEntry>& entries);
    // The interface thread's form: queues the whole table and returns at once, without waiting for
    // the send lock (a package upload to a slow device holds it for seconds). A sender thread sends
    // the newest queued table when the lock is free, so a table queued during an upload follows the
    // package. False (with the box) when the channel is not open; a send that then fails shows the
    // box from the sender while the channel is still open.
    bool PostBreakpoints(const std::vector<BreakpointEntry>& entries);
    // Only a file whose name ends in "tap.rc" (any letter case) is sent; no message boxes.
    bool SendFile(const QString& path);

    // Time-outs: the receive wait between looks at the stop flag, and the longest a send may block.
    static constexpr int kReceiveTimeoutMs = 1000;
    static constexpr int kSendTimeoutMs = 3000;

private:
    bool SendBytes(const QByteArray& frame);
    void ReceiveLoop(int fd, const std::stop_token& stop);
    void SendPosted();
    std::shared_ptr<const DebugChannelSink> Sink();

    std::shared_ptr<const DebugChannelSink> sink_; // replaced whole under the life lock, called without it
    std::atomic<int> localPort_{0};
    mutable std::mutex sendMutex_;   // one whole frame at a time; guards fd_ for senders
    int fd_ = -1;
    std::atomic<int> liveFd_{-1};    // the same connection, for Close to shut down without the send lock
    std::mutex lifeMutex_;           // the sink, the receiver and the open count; never held while blocking
    WorkerPtr receiver_;
    std::vector<WorkerPtr> selfClosed_; // receive threads that closed their own channel, still to be waited for
    unsigned opens_ = 0;             // counts Open and Close calls, so an Open overtaken by a Close gives up
    std::atomic<bool> receiving_{false}; // set and cleared under the life lock, for the latest Open only
    std::mutex postMutex_;           // the queued breakpoint frame; never held while sending
    std::condition_variable postDone_;
    std::optional<QByteArray> posted_;
    bool posting_ = false;           // a sender thread is running
};

// The local ports tried for the channel: kDebugPortCount from g_nDebugPortFirst (20080..21179).
// Tests give it a range of ports of their own, so that a session never forwards a port that a
// test running beside it is about to use.
extern std::atomic<int> g_nDebugPortFirst;
constexpr int kDebugPortCount = 1100;
extern std::atomic<int> g_nDebugPortCount;

// The first port in [first, first + count) that can be bound on any local address; 0 when none.
int FindFreeDebugPort(int first, int count);

// The program's one channel.
DebugChannel& TheDebugChannel();
