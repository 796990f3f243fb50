// Serves the simulated web services on the loopback for trying the IDE out locally.
// Usage: quv_sim_web_server [--tls CERT.pem KEY.pem] [PORT] [--listen ADDRESS] [--version TYPE=VERSION,FILE[,MD5]]...
//                           [--status PATH=CODE[,LOCATION]]...
//   --tls     the services are reached over https with that certificate and key (PEM)
//   PORT      default 8086; prints the port it listens on
//   --listen  the loopback address to listen on: 127.0.0.1 (the default), or ::1 for IPv6
//   --version the version query of TYPE ("1", "3", "5", "8", "9") offers VERSION, with FILE served
//             under /files/<its name> as the download; MD5 is sent as given ("null", a wrong one),
//             "none" sends no fileMd5 at all, and without it the file's own MD5 is sent
//   --status  requests of PATH (e.g. /file/scriptUpload, without query) are answered with the HTTP
//             status CODE and a short page; a 3xx CODE takes ",LOCATION", where it sends them on
#include "sim/web/WebSim.h"

#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <memory>
#include <sstream>
#include <thread>

static volatile std::sig_atomic_t g_stop = 0;

static bool ReadText(const char* path, std::string& text)
{
    std::ifstream in(path, std::ios::binary);
    std::ostringstream bytes;
    bytes << in.rdbuf();
    text = bytes.str();
    return bool(in) && !text.empty();
}

// Reads "TYPE=VERSION,FILE[,MD5]" into the server; false when it does not read.
static bool OfferVersion(websim::WebSim& sim, const std::string& offer)
{
    const size_t eq = offer.find('=');
    const size_t comma = offer.find(',', eq == std::string::npos ? 0 : eq);
    if (eq == std::string::npos || comma == std::string::npos)
        return false;
    const size_t comma2 = offer.find(',', comma + 1);
    const std::string path = offer.substr(comma + 1, comma2 == std::string::npos ? std::string::npos : comma2 - comma - 1);
    std::string bytes;
    if (!ReadText(path.c_str(), bytes))
        return false;
    const std::string name = path.substr(path.find_last_of('/') + 1);
    websim::VersionRecord rec;
    rec.verNo = offer.substr(eq + 1, comma - eq - 1);
    rec.fileName = name;
    if (comma2 != std::string::npos) {
        rec.fileMd5 = offer.substr(comma2 + 1);
        rec.noMd5 = rec.fileMd5 == "none";
    }
    sim.SetFile(name, bytes);
    sim.SetVersion(offer.substr(0, eq), rec);
    return true;
}

// Reads "PATH=CODE[,LOCATION]" into the server; false when it does not read.
static bool AnswerWithStatus(websim::WebSim& sim, const std::string& answer)
{
    const size_t eq = answer.find('=');
    if (eq == std::string::npos || eq == 0 || answer[0] != '/')
        return false;
    const size_t comma = answer.find(',', eq);
    const std::string code = answer.substr(eq + 1, comma == std::string::npos ? std::string::npos : comma - eq - 1);
    if (code.size() != 3 || code.find_first_not_of("0123456789") != std::string::npos || code[0] < '1' || code[0] > '5')
        return false;
    const int status = std::atoi(code.c_str());
    const std::string path = answer.substr(0, eq);
    if (status >= 300 && status < 400) {
        if (comma == std::string::npos || comma + 1 == answer.size())
            return false;
        sim.SetRedirect(path, answer.substr(comma + 1), status);
        return true;
    }
    if (comma != std::string::npos)
        return false;
    sim.SetReply(path, status, "<html>HTTP " + code + "</html>");
    return true;
}

int main(int argc, char** argv)
{
    int arg = 1;
    std::unique_ptr<websim::WebSim> owned;
    if (arg < argc && std::strcmp(argv[arg], "--tls") == 0) {
        websim::TlsIdentity identity;
        if (arg + 2 >= argc || !ReadText(argv[arg + 1], identity.certificatePem) ||
            !ReadText(argv[arg + 2], identity.keyPem)) {
            std::fprintf(stderr, "--tls needs a readable certificate and key (PEM)\n");
            return 2;
        }
        owned = std::make_unique<websim::WebSim>(identity);
        arg += 3;
    } else {
        owned = std::make_unique<websim::WebSim>();
    }
    websim::WebSim& sim = *owned;
    int port = 8086;
    std::string listen = "127.0.0.1";
    for (; arg < argc; ++arg) {
        if (std::strcmp(argv[arg], "--listen") == 0 && arg + 1 < argc) {
            listen = argv[++arg];
        } else if (std::strcmp(argv[arg], "--version") == 0 && arg + 1 < argc) {
            if (!OfferVersion(sim, argv[++arg])) {
                std::fprintf(stderr, "--version %s: expected TYPE=VERSION,FILE[,MD5] with a readable FILE\n", argv[arg]);
                return 2;
            }
        } else if (std::strcmp(argv[arg], "--status") == 0 && arg + 1 < argc) {
            if (!AnswerWithStatus(sim, argv[++arg])) {
                std::fprintf(stderr, "--status %s: expected PATH=CODE, or PATH=CODE,LOCATION for a 3xx CODE\n", argv[arg]);
                return 2;
            }
        } else {
            port = std::atoi(argv[arg]);
        }
    }
    sim.AddAccount("demo", "demo", "demo-token-0123456789abcdef");
    sim.SetCloudPhones({"CP0001", "CP0002"});
    sim.SetNews("\xef\xbb\xbfUV新闻开始</br>1</br>欢迎</br>模拟新闻</br>http://127.0.0.1/</br>QUV新闻结束");
    if (!sim.Start(port, listen)) {
        std::fprintf(stderr, "cannot listen on %s port %d\n", listen.c_str(), port);
        return 1;
    }
    std::printf("%d\n", sim.Port());
    std::fflush(stdout);
    std::signal(SIGINT, [](int) { g_stop = 1; });
    std::signal(SIGTERM, [](int) { g_stop = 1; });
    while (!g_stop)
        std::this_thread::sleep_for(std::chrono::milliseconds(200));
    sim.Stop();
    return 0;
}
