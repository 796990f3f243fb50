// The five 18 x 18 images of the completion lists ("?1" to "?5"), decoded once from the program's
// PNG resources into RGBA pixels for SCI_REGISTERRGBAIMAGE.
#pragma once

#include <QByteArray>
#include <vector>

constexpr int kCompletionImageSize = 18;
constexpr int kCompletionImageCount = 5;

// RGBA pixels of a PNG file (rows top to bottom, 4 bytes per pixel); empty when the bytes are not a
// PNG image or its size differs from `width` x `height`.
std::vector<unsigned char> DecodePngRgba(const QByteArray& png, int width, int height);

// The pixels of image type 1 to 5; an image that cannot be decoded is fully transparent.
const std::vector<unsigned char>& CompletionImage(int type);
