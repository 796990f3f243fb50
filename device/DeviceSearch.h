// The device search of the debug run and the install command: USB devices first, then the last
// Wi-Fi address; with several devices and none selected, the device picker decides.
#pragma once

#include "project/BuildContext.h"

#include <functional>

enum class DeviceSearchResult {
    Found,           // a device is selected and its ports are forwarded
    NoDevice,        // none by USB, none at the last address (">WIFI连接失败..." written)
    PickerCancelled, // several devices, the picker was closed without a choice
    ForwardFailed,   // the bridge did not forward the runtime's ports (the row or message says which)
};

struct DeviceSearchHooks {
    BuildReporter reporter;
    std::function<bool()> chooseDevice;           // the device picker; true on OK
    std::function<void(int kind)> setConnectKind; // 1 after the last network device was reached
    int retryProgress = 0;                        // progress position while the last address is tried (0: none)
};

DeviceSearchResult SearchDevice(const DeviceSearchHooks& hooks);
