// Shared pieces of the fuzz targets. Each target defines LLVMFuzzerTestOneInput and, for the
// fixed-seed driver, FuzzSeeds(): the inputs the driver starts mutating from.
#pragma once

#include <QByteArray>
#include <QString>
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size);
std::vector<std::string> FuzzSeeds();

// Stops the run with the message and the input that broke it (a sanitizer report does the same
// for memory faults).
[[noreturn]] void FuzzFail(const char* what, const QString& detail = QString());
#define FUZZ_CHECK(cond, detail)                                                                                     \
    do {                                                                                                             \
        if (!(cond))                                                                                                 \
            FuzzFail(#cond, detail);                                                                                 \
    } while (0)

// A private world for the run: an application object, a program folder and a temporary folder
// under which targets write their files. Made on the first call.
QString FuzzTempDir();

// Splits an input into `count` pieces at the byte 0x01 (missing pieces are empty).
std::vector<QByteArray> FuzzSplit(const uint8_t* data, size_t size, int count);
