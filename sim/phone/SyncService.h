// The "sync:" service: STAT, SEND/DATA/DONE and QUIT, enough for "adb push" and the push that
// "adb install" makes before it runs "pm install". Files are kept in the phone's memory.
#pragma once

#include "DeviceService.h"

namespace adbsim {

class PhoneState;

std::unique_ptr<DeviceService> MakeSyncService(PhoneState& phone, StreamSink& sink);

} // namespace adbsim
