#include "AdbConnection.h"

#include "PhoneState.h"

#include <QTcpSocket>
#include <QTimer>
#include <deque>

namespace adbsim {

namespace {
constexpr uint32_t kVersion = 0x01000000;
constexpr uint32_t kMaxData = 256 * 1024;
} // namespace

// A stream as the device sees it: its own id, the host's id, the outgoing queue and the service.
class AdbConnection::Stream : public StreamSink {
public:
    Stream(AdbConnection& conn, uint32_t id, uint32_t hostId) : conn_(conn), id_(id), hostId_(hostId) {}
    ~Stream() override { service_.reset(); }

    void Write(const QByteArray& bytes) override
    {
        if (closing_ || bytes.isEmpty())
            return;
        pending_.append(bytes);
        Pump();
    }
    void Close() override
    {
        closing_ = true;
        Pump();
    }
    void Abort() override
    {
        pending_.clear();
        closing_ = true;
        Pump();
    }
    void OnOkay()
    {
        awaitingOkay_ = false;
        Pump();
    }

    AdbConnection& conn_;
    uint32_t id_;
    uint32_t hostId_;
    std::unique_ptr<DeviceService> service_;
    bool closed_ = false;

private:
    void Pump()
    {
        if (closed_ || awaitingOkay_)
            return;
        if (!pending_.isEmpty()) {
            const qsizetype n = std::min<qsizetype>(pending_.size(), std::min(conn_.hostMaxData_, kMaxData));
            conn_.Send(A_WRTE, id_, hostId_, pending_.left(n));
            pending_.remove(0, n);
            awaitingOkay_ = true;
            return;
        }
        if (closing_) {
            closed_ = true;
            conn_.Send(A_CLSE, id_, hostId_);
            // The stream (and its service, possibly the caller) goes away once control returns.
            const uint32_t id = id_;
            QTimer::singleShot(0, &conn_, [c = &conn_, id] { c->RemoveStream(id); });
        }
    }

    QByteArray pending_;
    bool awaitingOkay_ = false;
    bool closing_ = false;
};

AdbConnection::AdbConnection(QTcpSocket* socket, PhoneState& phone, ServiceFactory factory, QObject* parent)
    : QObject(parent), socket_(socket), phone_(phone), factory_(std::move(factory)), decoder_(1024 * 1024)
{
    socket_->setParent(this);
    connect(socket_, &QTcpSocket::readyRead, this, &AdbConnection::OnReadyRead);
    connect(socket_, &QTcpSocket::disconnected, this, [this] {
        streams_.clear();
        deleteLater();
    });
}

AdbConnection::~AdbConnection()
{
    streams_.clear();
}

void AdbConnection::OnReadyRead()
{
    decoder_.Feed(socket_->readAll());
    while (auto p = decoder_.Next())
        Handle(*p);
    if (decoder_.Failed()) {
        phone_.Journal(QStringLiteral("transport malformed message, dropping the connection"));
        socket_->abort();
    }
}

void AdbConnection::Send(uint32_t command, uint32_t arg0, uint32_t arg1, const QByteArray& data)
{
    socket_->write(EncodeAdbPacket({command, arg0, arg1, data}));
}

void AdbConnection::RemoveStream(uint32_t localId)
{
    streams_.erase(localId);
}

void AdbConnection::Handle(const AdbPacket& p)
{
    switch (p.command) {
    case A_CNXN:
        hostMaxData_ = std::max<uint32_t>(p.arg1, 4096);
        connected_ = true;
        streams_.clear();
        Send(A_CNXN, kVersion, kMaxData, phone_.Banner());
        return;
    case A_OPEN: {
        if (!connected_)
            return;
        QByteArray service = p.data;
        if (service.endsWith('\0'))
            service.chop(1);
        const uint32_t id = nextId_++;
        auto stream = std::make_unique<Stream>(*this, id, p.arg0);
        stream->service_ = factory_(service, *stream);
        phone_.Journal(QStringLiteral("open %1%2").arg(QString::fromUtf8(service), stream->service_ ? QString() : QStringLiteral(" refused")));
        if (!stream->service_) {
            Send(A_CLSE, 0, p.arg0);
            return;
        }
        Stream* s = stream.get();
        streams_[id] = std::move(stream);
        Send(A_OKAY, id, p.arg0);
        s->service_->Start();
        return;
    }
    case A_WRTE: {
        auto it = streams_.find(p.arg1);
        if (it == streams_.end() || it->second->closed_)
            return;
        Stream* s = it->second.get();
        // Acknowledge first: the service may answer (and close) from OnData.
        Send(A_OKAY, s->id_, s->hostId_);
        s->service_->OnData(p.data);
        return;
    }
    case A_OKAY: {
        auto it = streams_.find(p.arg1);
        if (it != streams_.end())
            it->second->OnOkay();
        return;
    }
    case A_CLSE: {
        auto it = streams_.find(p.arg1);
        if (it == streams_.end())
            return;
        if (!it->second->closed_)
            Send(A_CLSE, it->second->id_, it->second->hostId_);
        streams_.erase(it);
        return;
    }
    default:
        return;
    }
}

} // namespace adbsim
