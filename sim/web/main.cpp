// Serves the simulated web services on 127.0.0.1 for trying the IDE out locally.
// Usage: quv_sim_web_server [--tls CERT.pem KEY.pem] [PORT]   (default 8086; prints the port it listens on)
// With --tls the services are reached over https with that certificate and key (PEM).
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
    const int port = arg < argc ? std::atoi(argv[arg]) : 8086;
    sim.AddAccount("demo", "demo", "demo-token-0123456789abcdef");
    sim.SetCloudPhones({"CP0001", "CP0002"});
    sim.SetNews("\xef\xbb\xbfUV新闻开始</br>1</br>欢迎</br>模拟新闻</br>http://127.0.0.1/</br>QUV新闻结束");
    if (!sim.Start(port)) {
        std::fprintf(stderr, "cannot listen on 127.0.0.1:%d\n", port);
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
