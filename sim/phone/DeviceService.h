// One service behind a transport stream ("shell:...", "sync:", "tcp:PORT"). The connection hands
// it the peer's bytes; the service answers through its sink, which keeps the transport's flow control.
#pragma once

#include <QByteArray>
#include <QObject>
#include <memory>

namespace adbsim {

class StreamSink {
public:
    virtual ~StreamSink() = default;
    // Queues bytes for the peer; they leave in payload-sized messages, one in flight at a time.
    virtual void Write(const QByteArray& bytes) = 0;
    // Closes the stream once the queued bytes have left.
    virtual void Close() = 0;
    // Drops the stream at once, without sending what is still queued.
    virtual void Abort() = 0;
};

class DeviceService : public QObject {
public:
    explicit DeviceService(StreamSink& sink) : sink_(sink) {}
    // Called once the stream is accepted.
    virtual void Start() {}
    virtual void OnData(const QByteArray& bytes) = 0;

protected:
    StreamSink& sink_;
};

} // namespace adbsim
