#include "SyncService.h"

#include "PhoneState.h"

#include <QtEndian>

namespace adbsim {

namespace {

constexpr uint32_t kMaxChunk = 64 * 1024;
constexpr uint32_t kMaxPath = 1024;

QByteArray Le32(uint32_t value)
{
    QByteArray out(4, '\0');
    qToLittleEndian<uint32_t>(value, reinterpret_cast<uchar*>(out.data()));
    return out;
}

// A 4-byte request id followed by a little-endian word.
QByteArray Word(const char id[5], uint32_t value)
{
    return QByteArray(id, 4) + Le32(value);
}

class SyncService : public DeviceService {
public:
    SyncService(PhoneState& phone, StreamSink& sink) : DeviceService(sink), phone_(phone) {}

    void OnData(const QByteArray& bytes) override
    {
        buffer_.append(bytes);
        while (buffer_.size() >= 8) {
            const QByteArray id = buffer_.left(4);
            const uint32_t len = qFromLittleEndian<uint32_t>(buffer_.constData() + 4);
            // DONE carries a time stamp in place of a length; QUIT carries nothing.
            const bool hasBody = id != "DONE" && id != "QUIT";
            if (hasBody && len > std::max(kMaxChunk, kMaxPath)) {
                Fail(QStringLiteral("sync request too long"));
                return;
            }
            const uint32_t body = hasBody ? len : 0;
            if (static_cast<uint32_t>(buffer_.size()) < 8 + body)
                return;
            const QByteArray data = buffer_.mid(8, body);
            buffer_.remove(0, 8 + body);
            if (!Handle(id, data))
                return;
        }
    }

private:
    bool Handle(const QByteArray& id, const QByteArray& data)
    {
        if (id == "STAT") {
            const QString path = QString::fromUtf8(data);
            uint32_t mode = 0, size = 0;
            if (path.endsWith(u'/') || path == u"/data/local/tmp" || path == u"/sdcard") {
                mode = 040771;
            } else if (phone_.files.contains(path)) {
                mode = 0100644;
                size = static_cast<uint32_t>(phone_.files.value(path).size());
            }
            // "STAT", then mode, size and time stamp.
            sink_.Write(Word("STAT", mode) + Le32(size) + Le32(0));
            return true;
        }
        if (id == "SEND") {
            // "PATH,MODE": the mode follows the last comma, the path may hold commas of its own.
            target_ = QString::fromUtf8(data).section(u',', 0, -2);
            content_.clear();
            receiving_ = true;
            return true;
        }
        if (id == "DATA" && receiving_) {
            content_.append(data);
            return true;
        }
        if (id == "DONE" && receiving_) {
            receiving_ = false;
            phone_.files.insert(target_, content_);
            phone_.Journal(QStringLiteral("sync pushed %1 %2").arg(target_).arg(content_.size()));
            sink_.Write(Word("OKAY", 0));
            return true;
        }
        if (id == "QUIT") {
            sink_.Close();
            return false;
        }
        Fail(QStringLiteral("unknown sync request"));
        return false;
    }

    void Fail(const QString& message)
    {
        const QByteArray text = message.toUtf8();
        sink_.Write(Word("FAIL", static_cast<uint32_t>(text.size())) + text);
        sink_.Close();
        buffer_.clear();
    }

    PhoneState& phone_;
    QByteArray buffer_;
    QString target_;
    QByteArray content_;
    bool receiving_ = false;
};

} // namespace

std::unique_ptr<DeviceService> MakeSyncService(PhoneState& phone, StreamSink& sink)
{
    return std::make_unique<SyncService>(phone, sink);
}

} // namespace adbsim
