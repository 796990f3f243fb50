// The calls of the recogniser module (Ovapi.so in the program folder), loaded by full path for
// each recognition and unloaded after it. Texts are zero-terminated UTF-16; the result buffer
// holds kOvapiResultUnits units and is zeroed by the caller; the module leaves a zero-terminated
// text in it. The module reads the dictionary file itself. The screen is lent by the caller
// before each call through ovapi_set_screen.
#pragma once

#include <cstdint>

constexpr int kOvapiResultUnits = 25500;

extern "C" {

struct OvapiScreen {
    void* context;
    // The screen in device pixels: sets *width and *height and, when pixels is not null and
    // capacity (in pixels) suffices, fills it row by row with 0xAARRGGBB values. Returns 0 when
    // no screen can be read.
    int (*grab)(void* context, int* width, int* height, uint32_t* pixels, int64_t capacity);
};

typedef void (*OvapiSetScreenFn)(const OvapiScreen* screen);
typedef int (*OvapiOcrFn)(const char16_t* region, const char16_t* dictPath, const char16_t* colour, double similarity,
                          char16_t* result);
typedef int (*OvapiFindTextFn)(const char16_t* region, const char16_t* dictPath, const char16_t* text,
                               const char16_t* colour, double similarity, char16_t* result);
}
