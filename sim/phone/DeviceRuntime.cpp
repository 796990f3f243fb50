#include "DeviceRuntime.h"

#include "LuaDebugRuntime.h"
#include "PhoneState.h"
#include "maker/DictFile.h"
#include "maker/TextRecogniser.h"

#include <QCryptographicHash>
#include <QThreadPool>
#include <QTimer>
#include <QtEndian>
#include <memory>
#include <mutex>

namespace adbsim {

namespace {

constexpr int32_t kOversizedLength = 0x7ffffff0;
const QByteArray kAck = QByteArrayLiteral("OK");
// The longest a recognition waits for a heartbeat (RuntimeFault::RecognitionAwaitsHeartbeat).
constexpr int kRecognitionAwaitsHeartbeatMs = 20000;

QByteArray Length(int32_t n)
{
    QByteArray out(4, '\0');
    qToLittleEndian<int32_t>(n, reinterpret_cast<uchar*>(out.data()));
    return out;
}

class RuntimeSession : public DeviceService {
public:
    RuntimeSession(bool heartbeatPort, PhoneState& phone, StreamSink& sink)
        : DeviceService(sink), heartbeatPort_(heartbeatPort), phone_(phone), self_(std::make_shared<Self>(this))
    {
    }
    ~RuntimeSession() override
    {
        // A recognition still at work answers nobody.
        std::lock_guard lock(self_->mutex);
        self_->session = nullptr;
    }

    void OnData(const QByteArray& bytes) override
    {
        buffer_.append(bytes);
        while (Step()) {
        }
    }

private:
    enum class Need { Word, Chunk, Length, Bytes, Nothing };

    // Consumes what the current state needs; false when it has to wait for more bytes.
    bool Step()
    {
        switch (need_) {
        case Need::Word:
            return ReadWord();
        case Need::Length: {
            if (buffer_.size() < 4)
                return false;
            const int32_t n = qFromLittleEndian<int32_t>(buffer_.constData());
            buffer_.remove(0, 4);
            Log(QStringLiteral("length %1").arg(n));
            if (n <= 0 || n > kMaxDictionaryFileBytes) {
                sink_.Abort();
                need_ = Need::Nothing;
                return false;
            }
            expected_ = n;
            Answer(kAck);
            need_ = Need::Bytes;
            return true;
        }
        case Need::Bytes: {
            if (buffer_.size() < expected_)
                return false;
            const QByteArray dict = buffer_.left(expected_);
            buffer_.remove(0, expected_);
            Log(QStringLiteral("dictionary %1 %2").arg(dict.size()).arg(QString::fromLatin1(QCryptographicHash::hash(dict, QCryptographicHash::Md5).toHex())));
            dictionary_ = dict;
            Answer(kAck);
            need_ = Need::Chunk;
            return true;
        }
        case Need::Chunk: {
            // Texts without terminator: the device takes what one receive brings.
            if (buffer_.isEmpty())
                return false;
            const QByteArray text = buffer_;
            buffer_.clear();
            Log(QStringLiteral("text %1").arg(QString::fromUtf8(text)));
            need_ = Need::Nothing;
            OnText(text);
            return false;
        }
        case Need::Nothing:
            buffer_.clear();
            return false;
        }
        return false;
    }

    bool ReadWord()
    {
        static const QList<QByteArray> kCommandWords = {"screen", "ocr", "findstr", "getallapkinfo", "qddebugdata", "qddebugend"};
        static const QList<QByteArray> kHeartbeatWords = {"heart"};
        const auto& words = heartbeatPort_ ? kHeartbeatWords : kCommandWords;
        // No word is the beginning of another, so the first full match is the command.
        for (const QByteArray& w : words) {
            if (buffer_.startsWith(w)) {
                buffer_.remove(0, w.size());
                word_ = w;
                Log(QString());
                OnWord();
                return true;
            }
        }
        for (const QByteArray& w : words)
            if (w.startsWith(buffer_))
                return false; // still arriving
        Log(QStringLiteral("unknown command %1").arg(QString::fromLatin1(buffer_.toHex())));
        sink_.Abort();
        need_ = Need::Nothing;
        return false;
    }

    void OnWord()
    {
        need_ = Need::Nothing;
        if (phone_.Has(RuntimeFault::DropConnection) || (word_ == "qddebugdata" && phone_.Has(RuntimeFault::RefusesDebugStart))) {
            sink_.Abort();
            return;
        }
        if (word_ == "heart") {
            Answer(phone_.Has(RuntimeFault::HeartNo) ? QByteArrayLiteral("NO") : kAck);
            phone_.NoteHeartbeatAnswered();
        } else if (word_ == "getallapkinfo") {
            SendSized(AppList());
        } else if (word_ == "ocr" || word_ == "findstr") {
            Answer(kAck);
            need_ = Need::Length;
        } else {
            Answer(kAck); // screen, qddebugdata, qddebugend
            if (word_ != "qddebugend")
                need_ = Need::Chunk;
            else if (phone_.lua)
                phone_.lua->Abort();
        }
    }

    void OnText(const QByteArray& text)
    {
        if (word_ == "screen") {
            SendSized(phone_.screenBytes);
        } else if (word_ == "ocr" || word_ == "findstr") {
            if (phone_.recognitionAnswer.isEmpty())
                RecogniseBeside(QString::fromUtf8(text));
            else
                Answer(phone_.recognitionAnswer.toUtf8());
        } else if (word_ == "qddebugdata") {
            // "ADDRESS:PORT|TAG": the frames of this session carry TAG.
            const QList<QByteArray> parts = text.split('|');
            phone_.debugTag = parts.size() > 1 ? parts[1].trimmed().toInt() : -1;
            Answer(QStringLiteral("%1:%2").arg(phone_.deviceAddress).arg(phone_.debugPort).toLatin1());
        }
    }

    // Recognises on a thread of the pool and answers from the event loop once done: a phone's
    // runtime answers its heartbeat while it recognises, and a recognition of the whole screen
    // takes seconds in a build with sanitizers, more than the heartbeat's limit.
    void RecogniseBeside(const QString& request)
    {
        const int heartbeats = phone_.HeartbeatsAnswered();
        QThreadPool::globalInstance()->start([self = self_, &phone = phone_, heartbeats, screen = phone_.screenImage,
                                              dictionary = dictionary_, request] {
            if (phone.Has(RuntimeFault::RecognitionAwaitsHeartbeat))
                phone.AwaitHeartbeatAfter(heartbeats, kRecognitionAwaitsHeartbeatMs);
            const QByteArray answer = Recognise(screen, dictionary, request).toUtf8();
            std::lock_guard lock(self->mutex);
            if (RuntimeSession* session = self->session)
                QMetaObject::invokeMethod(session, [session, answer] { session->Answer(answer); }, Qt::QueuedConnection);
        });
    }

    // "ocr,x1,y1,x2,y2,COLOUR,SIMILARITY" or "ft,x1,y1,x2,y2,TEXT,COLOUR,SIMILARITY", read on
    // `screen` with `dictionary` (marked UTF-8, else GBK); the text to find may hold commas, so the
    // fields are taken from both ends.
    static QString Recognise(const QImage& screen, const QByteArray& dictionary, const QString& request)
    {
        const QStringList f = request.split(u',');
        const bool find = f.value(0) == QLatin1String("ft");
        if (f.size() < (find ? 8 : 4))
            return QStringLiteral("错误:请求格式不正确");
        // Recognition takes everything between the word and the last two fields as the region,
        // so that the core judges a region of the wrong form as the PC module does.
        const QString region = QStringList(find ? f.mid(1, 4) : f.mid(1, f.size() - 3)).join(u',');
        const QString colour = f[f.size() - 2];
        bool ok = false;
        const double similarity = f.back().trimmed().toDouble(&ok);
        if (!ok)
            return QStringLiteral("错误:相似度应在0.5~1.0之间");
        if (!find)
            return RecogniseText(screen, dictionary, region, colour, similarity);
        const QString text = QStringList(f.mid(5, f.size() - 7)).join(u',');
        return FindTextOnScreen(screen, dictionary, region, text, colour, similarity);
    }

    // A 4-byte length and the bytes, or the faulty forms the tests ask for.
    void SendSized(const QByteArray& bytes)
    {
        if (phone_.Has(RuntimeFault::OversizedLength)) {
            Answer(Length(kOversizedLength) + bytes);
            return;
        }
        if (phone_.Has(RuntimeFault::TruncatedData)) {
            Answer(Length(static_cast<int32_t>(bytes.size())) + bytes.left(bytes.size() / 2));
            CloseAfterAnswers();
            return;
        }
        Answer(Length(static_cast<int32_t>(bytes.size())) + bytes);
    }

    QByteArray AppList() const
    {
        if (phone_.appList)
            return *phone_.appList;
        QString text;
        for (auto it = phone_.packages.cbegin(); it != phone_.packages.cend(); ++it) {
            text += u'{' + it->label + u',' + it.key();
            for (const QString& a : it->activities)
                text += u',' + a;
            text += u'}';
        }
        return text.toUtf8();
    }

    void Answer(const QByteArray& bytes)
    {
        if (!phone_.Has(RuntimeFault::SlowAnswer)) {
            sink_.Write(bytes);
            return;
        }
        QTimer::singleShot(phone_.slowMs, this, [this, bytes] { sink_.Write(bytes); });
    }

    void CloseAfterAnswers()
    {
        if (!phone_.Has(RuntimeFault::SlowAnswer))
            sink_.Close();
        else
            QTimer::singleShot(phone_.slowMs, this, [this] { sink_.Close(); });
    }

    void Log(const QString& what)
    {
        QString line = QStringLiteral("runtime %1 %2").arg(heartbeatPort_ ? QStringLiteral("heartbeat") : QStringLiteral("command"), QString::fromLatin1(word_));
        if (!what.isEmpty())
            line += u' ' + what;
        phone_.Journal(line);
    }

    // The session as a recognition at work on the pool sees it: gone (null) once destroyed.
    struct Self {
        explicit Self(RuntimeSession* s) : session(s) {}
        std::mutex mutex;
        RuntimeSession* session;
    };

    bool heartbeatPort_;
    QByteArray dictionary_; // of the current recognition request
    PhoneState& phone_;
    std::shared_ptr<Self> self_;
    QByteArray buffer_;
    QByteArray word_;
    Need need_ = Need::Word;
    qsizetype expected_ = 0;
};

// The debug channel: frames from the PC go to the script engine, the engine's frames go back.
class DebugChannelSession : public DeviceService {
public:
    DebugChannelSession(PhoneState& phone, StreamSink& sink) : DeviceService(sink), phone_(phone)
    {
        phone_.Journal(QStringLiteral("debug channel open"));
        if (phone_.Has(RuntimeFault::ChannelClosesAtScriptEnd))
            connect(&phone_, &PhoneState::ScriptEnded, this, [this] { sink_.Close(); });
    }
    ~DebugChannelSession() override
    {
        if (claimed_)
            phone_.lua->SetChannel({});
    }

    void OnData(const QByteArray& bytes) override
    {
        buffer_.append(bytes);
        for (;;) {
            const auto header = DecodeDebugHeader(buffer_);
            if (!header)
                return;
            if (header->size < 0 || header->size > kMaxDebugBodySize) {
                sink_.Abort();
                return;
            }
            // A file frame's size counts the file's bytes only; the name field comes first.
            const qsizetype body = header->size + (header->type == kDebugMsgFile ? kDebugFileNameField : 0);
            if (buffer_.size() < kDebugHeaderSize + body)
                return;
            const QByteArray bytesOfBody = buffer_.mid(kDebugHeaderSize, body);
            buffer_.remove(0, kDebugHeaderSize + body);
            // Type 5 is echoed on its own connection (a bare round trip for measurements); any
            // other frame makes this connection the script engine's channel.
            if (header->type == kDebugMsgUnused) {
                sink_.Write(EncodeDebugFrame(kDebugMsgUnused, header->tag, bytesOfBody));
                continue;
            }
            if (!claimed_) {
                claimed_ = true;
                phone_.lua->SetChannel([this](const QByteArray& frame) { sink_.Write(frame); });
            }
            phone_.lua->OnFrame(*header, bytesOfBody);
        }
    }

private:
    PhoneState& phone_;
    QByteArray buffer_;
    bool claimed_ = false;
};

} // namespace

std::unique_ptr<DeviceService> MakeRuntimeService(int port, PhoneState& phone, StreamSink& sink)
{
    if (!phone.runtimeRunning)
        return nullptr;
    if (port == phone.debugPort && phone.lua)
        return std::make_unique<DebugChannelSession>(phone, sink);
    if (port == kRuntimeCommandPort || port == kRuntimeHeartbeatPort)
        return std::make_unique<RuntimeSession>(port == kRuntimeHeartbeatPort, phone, sink);
    return nullptr;
}

} // namespace adbsim
