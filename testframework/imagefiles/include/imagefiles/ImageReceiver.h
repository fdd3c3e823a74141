// The line sinks of the image-file module. A producer announces an image
// (BeginImage), asks for the line buffer (GetLineBuffer), fills one line and
// hands it over (PutLine), and ends the image (EndImage). Writers, coders,
// filters and in-memory sinks all share this interface.
#pragma once
#include <cstdint>
#include <string>
#include <string_view>

#include "imagefiles/ImageFileResults.h"

// Pixel kinds: 0 bilevel (1 = white, leftmost pixel in the top bit), 1 8-bit
// grey, 2 RGB 8 bits per sample, 3 8-bit palette index, 4 16-bit grey, 5 RGB 16
// bits per sample, 6 and 7 16 and 32 bits per pixel (refused by the writers).
enum ImagePixelKind : int {
    kPixelBilevel = 0,
    kPixelGray8 = 1,
    kPixelRgb24 = 2,
    kPixelPalette8 = 3,
    kPixelGray16 = 4,
    kPixelRgb48 = 5,
    kPixel16 = 6,
    kPixel32 = 7,
};

// Bits per pixel of a kind; 0 for kinds outside 0-7.
constexpr int PixelKindBits(int kind)
{
    constexpr int bits[] = {1, 8, 24, 8, 16, 48, 16, 32};
    return kind >= 0 && kind <= 7 ? bits[kind] : 0;
}

// Bytes of one line, computed in 64 bits so a large width cannot wrap.
constexpr uint64_t PixelKindBytesPerLine(int kind, int64_t width)
{
    return width <= 0 ? 0 : (static_cast<uint64_t>(width) * static_cast<uint64_t>(PixelKindBits(kind)) + 7) / 8;
}

class CImageReceiver {
public:
    virtual ~CImageReceiver() = default;
    // palette: palette entries of 4 bytes (blue, green, red, unused); may be null.
    virtual QlnResult BeginImage(int kind, int width, int height, int resolution, const uint8_t* palette,
                                 int paletteCount) = 0;
    // Room for one line of the bytes per line fixed by BeginImage; null outside an image.
    virtual uint8_t* GetLineBuffer() = 0;
    virtual QlnResult PutLine() = 0;
    virtual QlnResult EndImage(bool abort) = 0;
};

class CImageWriter : public CImageReceiver {
public:
    // Wide path (UTF-16).
    virtual void SetFileName(std::u16string_view path) = 0;
    // Conveniences: UTF-8 and wchar_t paths.
    void SetFileName(std::string_view utf8Path);
    void SetFileName(std::wstring_view path);
    void SetFileName(const char16_t* path) { SetFileName(std::u16string_view(path)); }
    void SetFileName(const char* path) { SetFileName(std::string_view(path)); }
    void SetFileName(const wchar_t* path) { SetFileName(std::wstring_view(path)); }
};

class CImageWriterMultiPage : public CImageWriter {
public:
    using CImageWriter::SetFileName;
    virtual QlnResult SetKeepOpen(bool keepOpen) = 0;
    virtual bool& AppendFlag() = 0;
};

// A receiver that passes lines on to the next receiver.
class CFilterBase : public CImageReceiver {
public:
    void SetNext(CImageReceiver* next) { m_next = next; }
    CImageReceiver* Next() const { return m_next; }

protected:
    CImageReceiver* m_next = nullptr;
};
