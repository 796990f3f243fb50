// Simulated web services of the maker on a loopback address: login token, cloud-phone
// screenshots and list, script upload, version query per type, news, the update page and
// file downloads. Replies can be scripted per route, faults switched on per route, and every
// request is kept in a journal that tests read back.
#pragma once

#include "sim/web/TestAuthority.h"

#include <chrono>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

namespace websim {

// One request as the server received it.
struct JournalEntry {
    std::string method;
    std::string target; // path with query, as sent
    std::string path;   // path without query
    std::map<std::string, std::string> headers; // names lower-cased
    std::string body;
};

// A fault applied to every reply whose path starts with the given prefix.
enum class Fault {
    None,
    Slow,           // wait FaultOptions::delay before answering
    NotFound,       // 404 with a short body
    ServerError,    // 500 with a short body
    DroppedBody,    // announce the full length, send half, close the connection
    NoLength,       // send the body without Content-Length (chunked)
    Unframed,       // send the body without Content-Length or chunks: the connection's close ends it
    UnframedCut,    // as Unframed, but the connection closes after the first quarter of the body
    WrongMd5,       // version replies carry an MD5 that matches no file
    Held,           // the reply waits until the fault is lifted (ReleaseHeld, SetFault, ClearFaults) or Stop
};

struct VersionRecord {
    std::string verNo;
    std::string downAddr; // empty: the server's own /files/<fileName>
    std::string fileName; // name under /files/ when downAddr is empty
    std::string fileMd5;  // empty: computed from the served file
    bool noMd5 = false;   // the reply's data has no fileMd5 member at all
};

class WebSim {
public:
    WebSim();
    // The same services over TLS, with the given certificate and key (Start fails when they do not
    // read); the addresses it hands out (downloads) begin with https://.
    explicit WebSim(const TlsIdentity& identity);
    ~WebSim();
    WebSim(const WebSim&) = delete;
    WebSim& operator=(const WebSim&) = delete;

    // Listens on the loopback address `host` (127.0.0.1, or ::1 for IPv6; port 0: any free port) and
    // serves on a thread of its own.
    bool Start(int port = 0, const std::string& host = "127.0.0.1");
    void Stop();
    int Port() const;
    std::string Host() const; // as an address names it: "127.0.0.1", "[::1]"
    std::string BaseUrl() const; // "http://HOST:PORT", or https:// over TLS

    // Accounts that the login accepts, and the token handed out for them.
    void AddAccount(const std::string& user, const std::string& password, const std::string& token);
    // Cloud phones of the list, the screenshot status sequence, the screenshot path. The path is
    // "/files/shot.png" until set, and that file holds a picture of a phone screen until set.
    void SetCloudPhones(const std::vector<std::string>& serials);
    void SetScreenshot(const std::vector<int>& statusSequence, const std::string& path);
    // Version record per query type ("1", "3", "5", "8", "9"); a type without record gets "10004".
    void SetVersion(const std::string& type, const VersionRecord& rec);
    // Files served under /files/<name>.
    void SetFile(const std::string& name, const std::string& bytes);
    // The news feed body and the update page's answer (whole body, sent as is).
    void SetNews(const std::string& body);
    void SetUpdateReply(const std::string& body);

    // Scripted reply for an exact path (without query): status and body, JSON content type.
    void SetReply(const std::string& path, int status, const std::string& body);
    // Ends the scripted reply and the redirect of the path.
    void ClearReply(const std::string& path);
    // A redirect (302, or another 3xx status) of an exact path (without query) to `location`, ahead
    // of any other reply.
    void SetRedirect(const std::string& path, const std::string& location, int status = 302);

    void SetFault(const std::string& pathPrefix, Fault fault);
    void ClearFaults();
    void SetDelay(std::chrono::milliseconds delay);
    // Ends every Held fault: the replies held now go out, later ones are not held.
    void ReleaseHeld();

    std::vector<JournalEntry> Journal() const;
    void ClearJournal();

    // MD5 of bytes as 32 lower-case hex digits (the server's form of fileMd5).
    static std::string Md5Hex(const std::string& bytes);

private:
    struct Impl;
    std::unique_ptr<Impl> d;
};

} // namespace websim
