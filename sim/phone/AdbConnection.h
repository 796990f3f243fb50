// One host connection of the transport: the CNXN handshake (no AUTH), then streams opened by
// the host, each bound to a DeviceService made by the factory.
#pragma once

#include "AdbPacket.h"
#include "DeviceService.h"

#include <QObject>
#include <functional>
#include <map>

class QTcpSocket;

namespace adbsim {

class PhoneState;

// Makes the service for "service" (without its terminating zero); nullptr refuses the stream.
using ServiceFactory = std::function<std::unique_ptr<DeviceService>(const QByteArray& service, StreamSink& sink)>;

class AdbConnection : public QObject {
public:
    AdbConnection(QTcpSocket* socket, PhoneState& phone, ServiceFactory factory, QObject* parent);
    ~AdbConnection() override;

private:
    class Stream;
    void OnReadyRead();
    void Handle(const AdbPacket& p);
    void Send(uint32_t command, uint32_t arg0, uint32_t arg1, const QByteArray& data = {});
    void RemoveStream(uint32_t localId);
    friend class Stream;

    QTcpSocket* socket_;
    PhoneState& phone_;
    ServiceFactory factory_;
    AdbPacketDecoder decoder_;
    bool connected_ = false;
    uint32_t hostMaxData_ = 4096;
    uint32_t nextId_ = 1;
    std::map<uint32_t, std::unique_ptr<Stream>> streams_; // by the device's id
};

} // namespace adbsim
