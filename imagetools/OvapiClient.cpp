#include "imagetools/OvapiClient.h"

#include "core/AppGlobals.h"
#include "imagetools/ScreenSource.h"
#include "maker/OvapiAbi.h"
#include "maker/TextRecogniser.h"
#include "platform/CodePage.h"

#include <QLibrary>
#include <algorithm>
#include <cstring>
#include <functional>
#include <vector>

namespace {

// The screen lent to the module for one call, grabbed when the module first asks.
struct LentScreen {
    QImage image;
    bool grabbed = false;

    static int Grab(void* context, int* width, int* height, uint32_t* pixels, int64_t capacity)
    {
        auto* self = static_cast<LentScreen*>(context);
        if (!self->grabbed) {
            self->image = CurrentScreenSource().Grab().convertToFormat(QImage::Format_RGB32);
            self->grabbed = true;
        }
        if (self->image.isNull())
            return 0;
        *width = self->image.width();
        *height = self->image.height();
        if (!pixels)
            return 1;
        if (capacity < int64_t(self->image.width()) * self->image.height())
            return 0;
        for (int y = 0; y < self->image.height(); ++y)
            std::memcpy(pixels + size_t(y) * self->image.width(), self->image.constScanLine(y), size_t(self->image.width()) * 4);
        return 1;
    }
};

std::optional<QString> Call(const char* name, const std::function<void(QFunctionPointer, char16_t*)>& call)
{
    QLibrary module(OvapiPath());
    if (!module.load())
        return std::nullopt;
    const auto setScreen = reinterpret_cast<OvapiSetScreenFn>(module.resolve("ovapi_set_screen"));
    const QFunctionPointer fn = module.resolve(name);
    if (!setScreen || !fn) {
        module.unload();
        return std::nullopt;
    }
    LentScreen lent;
    const OvapiScreen screen{&lent, &LentScreen::Grab};
    setScreen(&screen);
    std::vector<char16_t> buffer(kOvapiResultUnits, 0);
    call(fn, buffer.data());
    setScreen(nullptr);
    module.unload();
    const auto end = std::find(buffer.begin(), buffer.end() - 1, u'\0');
    return CutAtCharacterBoundary(codepage::FromUtf16Units(std::u16string_view(buffer.data(), static_cast<size_t>(end - buffer.begin()))), kOvapiResultUnits - 1);
}

const char16_t* U16(const QString& s)
{
    return reinterpret_cast<const char16_t*>(s.utf16());
}

} // namespace

QString OvapiPath()
{
    return g_strAppDir + QStringLiteral("/Ovapi.so");
}

std::optional<QString> OvapiOcr(const QString& region, const QString& dictPath, const QString& colour, double similarity)
{
    return Call("ocr", [&](QFunctionPointer fn, char16_t* result) {
        reinterpret_cast<OvapiOcrFn>(fn)(U16(region), U16(dictPath), U16(colour), similarity, result);
    });
}

std::optional<QString> OvapiFindText(const QString& region, const QString& dictPath, const QString& text,
                                     const QString& colour, double similarity)
{
    return Call("findtext", [&](QFunctionPointer fn, char16_t* result) {
        reinterpret_cast<OvapiFindTextFn>(fn)(U16(region), U16(dictPath), U16(text), U16(colour), similarity, result);
    });
}
