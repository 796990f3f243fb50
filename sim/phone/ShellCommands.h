// The "shell:" service: the commands the environment runs on a phone, answered the way Android's
// shell answers them (plain output, no exit status), and "logcat -s" streaming until closed.
#pragma once

#include "DeviceService.h"

#include <QStringList>

namespace adbsim {

class PhoneState;

// Splits a shell command line into words: blanks separate, '...' and "..." quote, \ escapes.
QStringList SplitShellWords(const QString& line);

std::unique_ptr<DeviceService> MakeShellService(const QString& commandLine, PhoneState& phone, StreamSink& sink);

} // namespace adbsim
