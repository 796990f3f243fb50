// The recogniser module: ocr and findtext over the screen its caller lends.
#include "maker/DictionaryFile.h"
#include "maker/OvapiAbi.h"
#include "maker/TextRecogniser.h"
#include "platform/CodePage.h"

#include <QImage>
#include <QString>
#include <cstring>
#include <vector>

namespace {

OvapiScreen g_screen{};

QImage GrabScreen()
{
    if (!g_screen.grab)
        return QImage();
    int w = 0, h = 0;
    if (!g_screen.grab(g_screen.context, &w, &h, nullptr, 0) || w <= 0 || h <= 0 || w > 32768 || h > 32768)
        return QImage();
    QImage image(w, h, QImage::Format_RGB32);
    std::vector<uint32_t> pixels(size_t(w) * size_t(h));
    int w2 = w, h2 = h;
    if (!g_screen.grab(g_screen.context, &w2, &h2, pixels.data(), int64_t(pixels.size())) || w2 != w || h2 != h)
        return QImage();
    for (int y = 0; y < h; ++y)
        std::memcpy(image.scanLine(y), pixels.data() + size_t(y) * w, size_t(w) * 4);
    return image;
}

QString Text(const char16_t* s)
{
    return s ? codepage::FromUtf16Units(s) : QString();
}

int Answer(const QString& text, char16_t* result)
{
    if (!result)
        return 0;
    const QString cut = CutAtCharacterBoundary(text, kOvapiResultUnits - 1);
    std::memcpy(result, cut.utf16(), size_t(cut.size()) * sizeof(char16_t));
    result[cut.size()] = 0;
    return 1;
}

// The dictionary's bytes, or an error text.
bool ReadDictionary(const QString& path, QByteArray& bytes, QString& error)
{
    const DictBytes read = ReadDictionaryBytes(path, bytes);
    if (read == DictBytes::Read)
        return true;
    error = DictionaryReadError(read);
    return false;
}

} // namespace

extern "C" {

Q_DECL_EXPORT void ovapi_set_screen(const OvapiScreen* screen)
{
    g_screen = screen ? *screen : OvapiScreen{};
}

Q_DECL_EXPORT int ocr(const char16_t* region, const char16_t* dictPath, const char16_t* colour, double similarity,
                      char16_t* result)
{
    QByteArray dictionary;
    QString error;
    if (!ReadDictionary(Text(dictPath), dictionary, error))
        return Answer(error, result);
    return Answer(RecogniseText(GrabScreen(), dictionary, Text(region), Text(colour), similarity), result);
}

Q_DECL_EXPORT int findtext(const char16_t* region, const char16_t* dictPath, const char16_t* text,
                           const char16_t* colour, double similarity, char16_t* result)
{
    QByteArray dictionary;
    QString error;
    if (!ReadDictionary(Text(dictPath), dictionary, error))
        return Answer(error, result);
    return Answer(FindTextOnScreen(GrabScreen(), dictionary, Text(region), Text(text), Text(colour), similarity), result);
}
}
