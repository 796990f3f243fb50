#include "editor/CompletionImages.h"

#include <QFile>
#include <algorithm>
#include <array>
#include <png.h>

static void InitEditorImages()
{
    Q_INIT_RESOURCE(images);
}

std::vector<unsigned char> DecodePngRgba(const QByteArray& png, int width, int height)
{
    png_image image{};
    image.version = PNG_IMAGE_VERSION;
    if (!png_image_begin_read_from_memory(&image, png.constData(), static_cast<size_t>(png.size())))
        return {};
    if (static_cast<int>(image.width) != width || static_cast<int>(image.height) != height) {
        png_image_free(&image);
        return {};
    }
    image.format = PNG_FORMAT_RGBA;
    std::vector<unsigned char> pixels(PNG_IMAGE_SIZE(image));
    if (!png_image_finish_read(&image, nullptr, pixels.data(), 0, nullptr)) {
        png_image_free(&image);
        return {};
    }
    return pixels;
}

const std::vector<unsigned char>& CompletionImage(int type)
{
    // Types 1..5 in list order: keyword, API function, custom function, global variable, spare.
    static const std::array<std::vector<unsigned char>, kCompletionImageCount> images = [] {
        InitEditorImages();
        static const char* const kFiles[kCompletionImageCount] = {"353", "355", "352", "356", "351"};
        std::array<std::vector<unsigned char>, kCompletionImageCount> out;
        for (int i = 0; i < kCompletionImageCount; ++i) {
            QFile f(QStringLiteral(":/editor/images/%1.png").arg(QLatin1String(kFiles[i])));
            if (f.open(QIODevice::ReadOnly))
                out[i] = DecodePngRgba(f.readAll(), kCompletionImageSize, kCompletionImageSize);
            if (out[i].empty())
                out[i].assign(kCompletionImageSize * kCompletionImageSize * 4, 0);
        }
        return out;
    }();
    return images[static_cast<size_t>(std::clamp(type, 1, kCompletionImageCount) - 1)];
}
