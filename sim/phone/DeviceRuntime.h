// The device runtime's two servers, reached through "tcp:PORT" streams: the command port
// (screen, ocr, findstr, getallapkinfo, qddebugdata, qddebugend) and the heartbeat port (heart).
// Each connection reads a command word, then the pieces of that request, and answers them.
#pragma once

#include "DeviceService.h"

namespace adbsim {

class PhoneState;

constexpr int kRuntimeCommandPort = 10086;
constexpr int kRuntimeHeartbeatPort = 10087;

// The service for device port `port`, or nullptr when nothing listens there.
std::unique_ptr<DeviceService> MakeRuntimeService(int port, PhoneState& phone, StreamSink& sink);

} // namespace adbsim
