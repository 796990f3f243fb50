#include "sim/web/WebSim.h"

#include <QBuffer>
#include <QByteArray>
#include <QCryptographicHash>
#include <QImage>
#include <algorithm>
#include <cctype>
#include <condition_variable>
#include <httplib.h>
#include <json/json.h>
#include <openssl/pem.h>
#include <thread>

namespace websim {

namespace {

std::string JsonText(const Json::Value& v)
{
    Json::StreamWriterBuilder b;
    b["indentation"] = "";
    return Json::writeString(b, v);
}

Json::Value Result(const std::string& code, const std::string& msg)
{
    Json::Value v(Json::objectValue);
    v["resultCode"] = code;
    v["resultMsg"] = msg;
    return v;
}

std::string FormValue(const httplib::Request& req, const std::string& key)
{
    // Form bodies are urlencoded; httplib decodes them into params together with the query.
    return req.has_param(key.c_str()) ? req.get_param_value(key.c_str()) : std::string();
}

// The cloud phone's screen that the screenshot path serves until a test sets a file of its own: a
// portrait screen of coloured bands with a light square, as PNG.
std::string CloudScreenPng()
{
    QImage screen(360, 640, QImage::Format_RGB32);
    for (int y = 0; y < screen.height(); ++y) {
        const QRgb band = y < 40 ? qRgb(33, 33, 33) : y < 600 ? qRgb(0, 120 + y / 8, 200) : qRgb(66, 66, 66);
        for (int x = 0; x < screen.width(); ++x)
            screen.setPixel(x, y, band);
    }
    for (int y = 280; y < 360; ++y)
        for (int x = 140; x < 220; ++x)
            screen.setPixel(x, y, qRgb(250, 250, 240));
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    screen.save(&buffer, "PNG");
    return bytes.toStdString();
}

} // namespace

struct WebSim::Impl {
    // The server, plain or over TLS (null when its identity did not read: nothing is served).
    Impl(std::unique_ptr<httplib::Server> s, bool overTls)
        : serving(s != nullptr), owned(s ? std::move(s) : std::make_unique<httplib::Server>()), server(*owned),
          tls(overTls)
    {
    }
    bool serving;
    std::unique_ptr<httplib::Server> owned;
    httplib::Server& server;
    bool tls;
    std::thread thread;
    std::string host = "127.0.0.1";
    int port = 0;

    mutable std::mutex mutex;
    std::vector<JournalEntry> journal;
    std::map<std::string, std::pair<std::string, std::string>> accounts; // user -> (password, token)
    std::vector<std::string> phones;
    std::vector<int> shotStatus{2};
    size_t shotIndex = 0;
    std::string shotPath = "/files/shot.png";
    std::map<std::string, VersionRecord> versions;
    std::map<std::string, std::string> files;
    std::string news;
    std::string update = "null";
    std::map<std::string, std::pair<int, std::string>> replies;
    std::map<std::string, std::pair<std::string, int>> redirects; // path -> location, status
    std::vector<std::pair<std::string, Fault>> faults;
    std::chrono::milliseconds delay{3000};
    std::condition_variable released; // a Held fault ended, or the server stops
    bool stopping = false;

    Fault FaultFor(const std::string& path) const
    {
        std::lock_guard<std::mutex> l(mutex);
        return FaultForLocked(path);
    }
    Fault FaultForLocked(const std::string& path) const
    {
        for (const auto& f : faults)
            if (path.rfind(f.first, 0) == 0)
                return f.second;
        return Fault::None;
    }

    std::string Token(const httplib::Request& req) const { return FormValue(req, "token"); }
    bool KnownToken(const std::string& token) const
    {
        std::lock_guard<std::mutex> l(mutex);
        for (const auto& a : accounts)
            if (a.second.second == token)
                return true;
        return false;
    }

    void Send(const httplib::Request& req, httplib::Response& res, int status, const std::string& body,
              const char* type)
    {
        const Fault fault = FaultFor(req.path);
        if (fault == Fault::Held) {
            std::unique_lock<std::mutex> l(mutex);
            released.wait(l, [&] { return stopping || FaultForLocked(req.path) != Fault::Held; });
        }
        if (fault == Fault::Slow) {
            std::chrono::milliseconds wait;
            {
                std::lock_guard<std::mutex> l(mutex);
                wait = delay;
            }
            std::this_thread::sleep_for(wait);
        }
        if (fault == Fault::NotFound) {
            res.status = 404;
            res.set_content("<html>404 Not Found</html>", "text/html");
            return;
        }
        if (fault == Fault::ServerError) {
            res.status = 500;
            res.set_content("<html>500 Internal Server Error</html>", "text/html");
            return;
        }
        res.status = status;
        if (fault == Fault::DroppedBody) {
            auto data = std::make_shared<std::string>(body);
            res.set_content_provider(data->size(), type,
                                     [data](size_t offset, size_t, httplib::DataSink& sink) {
                                         const size_t half = data->size() / 2;
                                         if (offset >= half)
                                             return false; // connection closes mid-body
                                         sink.write(data->data() + offset, half - offset);
                                         return true;
                                     });
            return;
        }
        if (fault == Fault::Unframed || fault == Fault::UnframedCut) {
            auto data = std::make_shared<std::string>(body);
            const size_t end = fault == Fault::Unframed ? data->size() : std::max<size_t>(1, data->size() / 4);
            res.set_content_provider(type, [data, end](size_t offset, httplib::DataSink& sink) {
                if (offset >= end)
                    return false; // the connection closes: the only end such a body has
                sink.write(data->data() + offset, std::min<size_t>(1000, end - offset));
                return true;
            });
            return;
        }
        if (fault == Fault::NoLength) {
            auto data = std::make_shared<std::string>(body);
            res.set_chunked_content_provider(type, [data](size_t offset, httplib::DataSink& sink) {
                if (offset < data->size())
                    sink.write(data->data() + offset, std::min<size_t>(4096, data->size() - offset));
                if (offset + 4096 >= data->size())
                    sink.done();
                return true;
            });
            return;
        }
        res.set_content(body, type);
    }

    void SendJson(const httplib::Request& req, httplib::Response& res, const Json::Value& v)
    {
        Send(req, res, 200, JsonText(v), "application/json;charset=utf-8");
    }

    // A scripted redirect or reply for the path wins over the built-in behaviour.
    bool Scripted(const httplib::Request& req, httplib::Response& res)
    {
        std::pair<int, std::string> r;
        {
            std::lock_guard<std::mutex> l(mutex);
            if (auto to = redirects.find(req.path); to != redirects.end()) {
                res.set_redirect(to->second.first, to->second.second);
                return true;
            }
            auto it = replies.find(req.path);
            if (it == replies.end())
                return false;
            r = it->second;
        }
        Send(req, res, r.first, r.second, "application/json;charset=utf-8");
        return true;
    }

    void Record(const httplib::Request& req, const std::string& body)
    {
        JournalEntry e;
        e.method = req.method;
        e.target = req.target;
        e.path = req.path;
        for (const auto& h : req.headers) {
            std::string name = h.first;
            std::transform(name.begin(), name.end(), name.begin(), [](unsigned char c) { return std::tolower(c); });
            e.headers[name] = h.second;
        }
        e.body = body;
        std::lock_guard<std::mutex> l(mutex);
        journal.push_back(std::move(e));
    }

    std::string Host() const { return host.find(':') == std::string::npos ? host : "[" + host + "]"; }
    std::string Base() const { return (tls ? "https://" : "http://") + Host() + ":" + std::to_string(port); }

    void Routes();
};

void WebSim::Impl::Routes()
{
    // Every request goes into the journal once its body has been read. The upload reads its
    // own body (multipart parts put back together in the standard layout) and records itself.
    server.set_post_routing_handler([this](const httplib::Request& req, httplib::Response&) {
        if (req.path != "/file/scriptUpload")
            Record(req, req.body);
    });

    server.Post("/file/gettoken", [this](const httplib::Request& req, httplib::Response& res) {
        if (Scripted(req, res))
            return;
        const std::string user = FormValue(req, "userName");
        const std::string pwd = FormValue(req, "password");
        Json::Value v;
        {
            std::lock_guard<std::mutex> l(mutex);
            auto it = accounts.find(user);
            if (it != accounts.end() && it->second.first == pwd) {
                v = Result("00000", "");
                v["data"] = it->second.second;
            } else {
                v = Result("10001", "账号或密码错误");
            }
        }
        SendJson(req, res, v);
    });

    server.Post("/author/printscreen", [this](const httplib::Request& req, httplib::Response& res) {
        if (Scripted(req, res))
            return;
        if (!KnownToken(Token(req)))
            return SendJson(req, res, Result("20001", "token无效"));
        {
            std::lock_guard<std::mutex> l(mutex);
            shotIndex = 0;
        }
        SendJson(req, res, Result("00000", ""));
    });

    server.Post("/author/getStatus", [this](const httplib::Request& req, httplib::Response& res) {
        if (Scripted(req, res))
            return;
        if (!KnownToken(Token(req)))
            return SendJson(req, res, Result("20001", "token无效"));
        Json::Value v = Result("00000", "");
        {
            std::lock_guard<std::mutex> l(mutex);
            const int status = shotStatus.empty() ? 2 : shotStatus[std::min(shotIndex, shotStatus.size() - 1)];
            ++shotIndex;
            v["data"]["status"] = std::to_string(status);
            v["data"]["path"] = status == 2 ? shotPath : std::string();
        }
        SendJson(req, res, v);
    });

    server.Post("/author/callBack", [this](const httplib::Request& req, httplib::Response& res) {
        if (Scripted(req, res))
            return;
        SendJson(req, res, Result(KnownToken(Token(req)) ? "00000" : "20001", ""));
    });

    server.Post("/author/serList", [this](const httplib::Request& req, httplib::Response& res) {
        if (Scripted(req, res))
            return;
        if (!KnownToken(Token(req)))
            return SendJson(req, res, Result("20001", "请先登录"));
        Json::Value v = Result("00000", "");
        v["data"] = Json::Value(Json::arrayValue);
        {
            std::lock_guard<std::mutex> l(mutex);
            for (const auto& s : phones) {
                Json::Value p;
                p["serNo"] = s;
                v["data"].append(p);
            }
        }
        SendJson(req, res, v);
    });

    server.Post("/file/scriptUpload", [this](const httplib::Request& req, httplib::Response& res,
                                             const httplib::ContentReader& reader) {
        std::string raw;
        std::string boundary;
        const std::string type = req.get_header_value("Content-Type");
        const auto at = type.find("boundary=");
        if (at != std::string::npos)
            boundary = type.substr(at + 9);
        if (req.is_multipart_form_data()) {
            std::string head;
            reader(
                [&](const httplib::MultipartFormData& part) {
                    raw += head + "--" + boundary + "\r\n";
                    raw += "Content-Disposition: form-data; name=\"" + part.name + "\"";
                    if (!part.filename.empty())
                        raw += "; filename=\"" + part.filename + "\"";
                    raw += "\r\n";
                    if (!part.content_type.empty())
                        raw += "Content-Type: " + part.content_type + "\r\n";
                    raw += "\r\n";
                    head = "\r\n";
                    return true;
                },
                [&](const char* data, size_t n) {
                    raw.append(data, n);
                    return true;
                });
            raw += head + "--" + boundary + "--\r\n";
        } else {
            reader([&](const char* data, size_t n) {
                raw.append(data, n);
                return true;
            });
        }
        Record(req, raw);
        if (Scripted(req, res))
            return;
        SendJson(req, res, Result(KnownToken(Token(req)) ? "00000" : "20001", ""));
    });

    server.Post("/lorv/devUtil/client", [this](const httplib::Request& req, httplib::Response& res) {
        if (Scripted(req, res))
            return;
        const std::string type = req.get_param_value("type");
        VersionRecord rec;
        bool known = false;
        std::string fileBytes;
        {
            std::lock_guard<std::mutex> l(mutex);
            auto it = versions.find(type);
            if (it != versions.end()) {
                rec = it->second;
                known = true;
                auto f = files.find(rec.fileName);
                if (f != files.end())
                    fileBytes = f->second;
            }
        }
        if (!known)
            return SendJson(req, res, Result("10004", "没有该类型的版本"));
        Json::Value v = Result("00000", "");
        v["data"]["verNo"] = rec.verNo;
        v["data"]["downAddr"] = rec.downAddr.empty() ? Base() + "/files/" + rec.fileName : rec.downAddr;
        std::string md5 = rec.fileMd5.empty() ? Md5Hex(fileBytes) : rec.fileMd5;
        if (FaultFor(req.path) == Fault::WrongMd5)
            md5 = Md5Hex(fileBytes + "x");
        if (!rec.noMd5)
            v["data"]["fileMd5"] = md5;
        SendJson(req, res, v);
    });

    server.Get("/NewsServlet", [this](const httplib::Request& req, httplib::Response& res) {
        if (Scripted(req, res))
            return;
        std::string body;
        {
            std::lock_guard<std::mutex> l(mutex);
            body = news;
        }
        Send(req, res, 200, body, "text/html;charset=utf-8");
    });

    // The update page is asked with the program's version appended to its name.
    server.Get(R"(/index/cilentList\.html.*)", [this](const httplib::Request& req, httplib::Response& res) {
        if (Scripted(req, res))
            return;
        std::string body;
        {
            std::lock_guard<std::mutex> l(mutex);
            body = update;
        }
        Send(req, res, 200, body, "text/html");
    });

    server.Get(R"(/files/(.+))", [this](const httplib::Request& req, httplib::Response& res) {
        if (Scripted(req, res))
            return;
        const std::string name = req.matches[1];
        std::string body;
        bool found = false;
        {
            std::lock_guard<std::mutex> l(mutex);
            auto it = files.find(name);
            if (it != files.end()) {
                body = it->second;
                found = true;
            }
        }
        if (!found) {
            res.status = 404;
            res.set_content("not found", "text/plain");
            return;
        }
        Send(req, res, 200, body, "application/octet-stream");
    });

    // Any other path answers only with a scripted reply.
    const auto other = [this](const httplib::Request& req, httplib::Response& res) {
        if (Scripted(req, res))
            return;
        res.status = 404;
        res.set_content("not found", "text/plain");
    };
    server.Post(".*", other);
    server.Get(".*", other);
}


namespace {

struct BioFree {
    void operator()(BIO* b) const { BIO_free(b); }
};

// The TLS server for a certificate and key in PEM; null when they do not read.
std::unique_ptr<httplib::Server> TlsServer(const TlsIdentity& identity)
{
    const std::string& certPem = identity.certificatePem;
    std::unique_ptr<BIO, BioFree> certBio(BIO_new_mem_buf(certPem.data(), int(certPem.size())));
    std::unique_ptr<BIO, BioFree> keyBio(BIO_new_mem_buf(identity.keyPem.data(), int(identity.keyPem.size())));
    X509* cert = certBio ? PEM_read_bio_X509(certBio.get(), nullptr, nullptr, nullptr) : nullptr;
    EVP_PKEY* key = keyBio ? PEM_read_bio_PrivateKey(keyBio.get(), nullptr, nullptr, nullptr) : nullptr;
    std::unique_ptr<httplib::Server> server;
    if (cert && key)
        server = std::make_unique<httplib::SSLServer>(cert, key); // the server holds its own references
    X509_free(cert);
    EVP_PKEY_free(key);
    return server;
}

} // namespace

WebSim::WebSim() : d(std::make_unique<Impl>(std::make_unique<httplib::Server>(), false))
{
    d->files["shot.png"] = CloudScreenPng();
    d->Routes();
}

WebSim::WebSim(const TlsIdentity& identity) : d(std::make_unique<Impl>(TlsServer(identity), true))
{
    d->files["shot.png"] = CloudScreenPng();
    d->Routes();
}

WebSim::~WebSim() { Stop(); }

bool WebSim::Start(int port, const std::string& host)
{
    if (d->thread.joinable())
        return true;
    if (!d->serving || !d->server.is_valid())
        return false;
    {
        std::lock_guard<std::mutex> l(d->mutex);
        d->stopping = false;
    }
    d->host = host;
    d->server.set_keep_alive_max_count(1);
    if (port == 0)
        d->port = d->server.bind_to_any_port(host);
    else
        d->port = d->server.bind_to_port(host, port) ? port : -1;
    if (d->port <= 0)
        return false;
    d->thread = std::thread([this] { d->server.listen_after_bind(); });
    while (!d->server.is_running())
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    return true;
}

void WebSim::Stop()
{
    {
        std::lock_guard<std::mutex> l(d->mutex);
        d->stopping = true;
    }
    d->released.notify_all();
    if (d->thread.joinable()) {
        d->server.stop();
        d->thread.join();
    }
}

int WebSim::Port() const { return d->port; }
std::string WebSim::Host() const { return d->Host(); }
std::string WebSim::BaseUrl() const { return d->Base(); }

void WebSim::AddAccount(const std::string& user, const std::string& password, const std::string& token)
{
    std::lock_guard<std::mutex> l(d->mutex);
    d->accounts[user] = {password, token};
}

void WebSim::SetCloudPhones(const std::vector<std::string>& serials)
{
    std::lock_guard<std::mutex> l(d->mutex);
    d->phones = serials;
}

void WebSim::SetScreenshot(const std::vector<int>& statusSequence, const std::string& path)
{
    std::lock_guard<std::mutex> l(d->mutex);
    d->shotStatus = statusSequence;
    d->shotPath = path;
    d->shotIndex = 0;
}

void WebSim::SetVersion(const std::string& type, const VersionRecord& rec)
{
    std::lock_guard<std::mutex> l(d->mutex);
    d->versions[type] = rec;
}

void WebSim::SetFile(const std::string& name, const std::string& bytes)
{
    std::lock_guard<std::mutex> l(d->mutex);
    d->files[name] = bytes;
}

void WebSim::SetNews(const std::string& body)
{
    std::lock_guard<std::mutex> l(d->mutex);
    d->news = body;
}

void WebSim::SetUpdateReply(const std::string& body)
{
    std::lock_guard<std::mutex> l(d->mutex);
    d->update = body;
}

void WebSim::SetReply(const std::string& path, int status, const std::string& body)
{
    std::lock_guard<std::mutex> l(d->mutex);
    d->replies[path] = {status, body};
}

void WebSim::SetRedirect(const std::string& path, const std::string& location, int status)
{
    std::lock_guard<std::mutex> l(d->mutex);
    d->redirects[path] = {location, status};
}

void WebSim::ClearReply(const std::string& path)
{
    std::lock_guard<std::mutex> l(d->mutex);
    d->replies.erase(path);
    d->redirects.erase(path);
}

void WebSim::SetFault(const std::string& pathPrefix, Fault fault)
{
    {
        std::lock_guard<std::mutex> l(d->mutex);
        d->faults.erase(std::remove_if(d->faults.begin(), d->faults.end(),
                                       [&](const auto& f) { return f.first == pathPrefix; }),
                        d->faults.end());
        if (fault != Fault::None)
            d->faults.emplace_back(pathPrefix, fault);
    }
    // A reply held under the fault replaced here goes out now.
    d->released.notify_all();
}

void WebSim::ClearFaults()
{
    {
        std::lock_guard<std::mutex> l(d->mutex);
        d->faults.clear();
    }
    d->released.notify_all();
}

void WebSim::SetDelay(std::chrono::milliseconds delay)
{
    std::lock_guard<std::mutex> l(d->mutex);
    d->delay = delay;
}

void WebSim::ReleaseHeld()
{
    {
        std::lock_guard<std::mutex> l(d->mutex);
        d->faults.erase(std::remove_if(d->faults.begin(), d->faults.end(), [](const auto& f) { return f.second == Fault::Held; }),
                        d->faults.end());
    }
    d->released.notify_all();
}

std::vector<JournalEntry> WebSim::Journal() const
{
    std::lock_guard<std::mutex> l(d->mutex);
    return d->journal;
}

void WebSim::ClearJournal()
{
    std::lock_guard<std::mutex> l(d->mutex);
    d->journal.clear();
}

std::string WebSim::Md5Hex(const std::string& bytes)
{
    const QByteArray h = QCryptographicHash::hash(QByteArray::fromRawData(bytes.data(), qsizetype(bytes.size())),
                                                  QCryptographicHash::Md5)
                             .toHex();
    return std::string(h.constData(), size_t(h.size()));
}

} // namespace websim
