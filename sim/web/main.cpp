// Serves the simulated web services on 127.0.0.1 for trying the IDE out locally.
// Usage: quv_sim_web_server [PORT]   (default 8086; prints the port it listens on)
#include "sim/web/WebSim.h"

#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <thread>

static volatile std::sig_atomic_t g_stop = 0;

int main(int argc, char** argv)
{
    const int port = argc > 1 ? std::atoi(argv[1]) : 8086;
    websim::WebSim sim;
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
