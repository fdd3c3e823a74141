// TIFF storage of pictures through the image-file module's writer and reader.
#include "pictures/PictureTiff.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <string>

#include "errors/ErrorTables.h"
#include "environment/PathHelpers.h"
#include "errors/TextConvert.h"
#include "imagefiles/IccProfileReader.h"
#include "imagefiles/ImageFileResults.h"
#include "imagefiles/TIFReader.h"
#include "platform/folders.h"

namespace {

constexpr int kErrSaveEmptyImage = 1254;
constexpr int kErrUnknownImageType = 1255;

// The same format constant reads these eight values back in ReadTiff, so a change to it has to
// work for both snprintf and sscanf.
std::string Description(const int32_t* biC)
{
    char text[256];
    std::snprintf(text, sizeof text, kPictureDescriptionFormat, biC[0], biC[1], biC[2], biC[3], biC[4], biC[5],
                  biC[6], biC[7]);
    return text;
}

// A null folder or name counts as empty. "out" and "a.tif" give "out/a.tif", "out/" gets no second
// slash, and an empty folder leaves the name as it is.
std::string Join(const char* folder, const char* name)
{
    std::string path = folder ? folder : "";
    if (!path.empty() && path.back() != '/')
        path += '/';
    return path + (name ? name : "");
}

}  // namespace

// An unknown type returns false and leaves both outputs untouched. The width is widened first so
// that 6 * w cannot overflow an int. Bilevel lines round up to whole bytes: 10 pixels take (10 +
// 7) / 8 = 2.
bool PictureTiffLayout(int picData, int width, int& kind, int64_t& bytesPerLine)
{
    const int64_t w = width;
    switch (picData) {
    case PIC_BW: kind = kPixelBilevel; bytesPerLine = (w + 7) / 8; return true;
    case PIC_GRAY: kind = kPixelGray8; bytesPerLine = w; return true;
    case PIC_RGB: kind = kPixelRgb24; bytesPerLine = 3 * w; return true;
    case PIC_RGB48: kind = kPixelRgb48; bytesPerLine = 6 * w; return true;
    default: return false;
    }
}

// ---------------------------------------------------------------- receiver

QlnResult CMyReceiver::BeginImage(int kind, int width, int height, int resolution, const uint8_t*, int)
{
    int type = PIC_UNDEFINED;
    switch (kind) {
    case kPixelBilevel: type = PIC_BW; break;
    case kPixelGray8: type = PIC_GRAY; break;
    case kPixelRgb24: type = PIC_RGB; break;
    case kPixelRgb48: type = PIC_RGB48; break;
    default: return ToQlnResult(kErrUnknownImageType);
    }
    // A height of 0 is accepted: no buffer is made and GetLineBuffer then has no line to give.
    if (!m_picture || width <= 0 || height < 0)
        return qln::imagefiles::kInvalidTiffArguments;
    int k = 0;
    int64_t bytesPerLine = 0;
    PictureTiffLayout(type, width, k, bytesPerLine);
    const int64_t bytes = bytesPerLine * height;
    // The second test is for m_iWidth3, which is three times the width for every type, while a
    // bilevel line takes only an eighth of a byte count per pixel.
    if (bytes > kMaxPictureBytes || 3LL * width > kMaxPictureBytes)
        return qln::imagefiles::kTifOutOfMemory;
    CPicture& pic = *m_picture;
    // Refusals above leave the old picture intact; from here on it is gone. The length must be
    // zeroed before Reserve runs, or Reserve would try to carry old bytes over.
    pic.ReleaseBuffer();
    pic.m_iLength = pic.m_iReceived = 0;
    m_bytesPerLine = static_cast<int32_t>(bytesPerLine);
    m_line = 0;
    m_height = height;
    // The buffer grows with the lines that arrive: a file may claim far more
    // lines than its data hold, and what it claims is not made up front.
    if (bytes > 0 && !Reserve(std::min<int64_t>(bytes, std::max<int64_t>(bytesPerLine, kFirstBufferBytes))))
        return qln::imagefiles::kTifOutOfMemory;
    pic.m_PicData = type;
    pic.m_iWidth = width;
    pic.m_iWidth3 = 3 * width;
    pic.m_iResolution = resolution;
    // PutLine counts the height up, so a picture cut short never reports lines it did not get.
    pic.m_iHeight = 0;
    return 0;
}

// Grows the buffer to the given length and never shrinks it. The new block is allocated before the
// old one is released, so a failed allocation leaves the lines received so far in place.
bool CMyReceiver::Reserve(int64_t length)
{
    CPicture& pic = *m_picture;
    const int64_t held = pic.m_Buffer ? pic.m_iLength : 0;
    if (length <= held)
        return true;
    auto* bytes = new (std::nothrow) uint8_t[static_cast<size_t>(length)];
    if (!bytes)
        return false;
    if (held > 0)
        std::memcpy(bytes, pic.m_Buffer, static_cast<size_t>(held));
    // Lines a decoder leaves short stay defined.
    std::memset(bytes + held, 0, static_cast<size_t>(length - held));
    pic.ReleaseBuffer();
    pic.m_Buffer = bytes;
    pic.m_iLength = static_cast<int32_t>(length);
    return true;
}

// Returns the place of the current line, the same one until PutLine moves on. Growing moves the
// whole buffer, so a pointer from an earlier call must not be kept.
uint8_t* CMyReceiver::GetLineBuffer()
{
    if (!m_picture || !m_picture->m_Buffer || m_line < 0 || m_line >= m_height)
        return nullptr;
    const int64_t end = (static_cast<int64_t>(m_line) + 1) * m_bytesPerLine;
    if (end > m_picture->m_iLength) {
        // Twice the buffer, up to the whole picture.
        const int64_t whole = static_cast<int64_t>(m_height) * m_bytesPerLine;
        if (!Reserve(std::min(whole, std::max(end, 2 * static_cast<int64_t>(m_picture->m_iLength)))))
            return nullptr;
    }
    return m_picture->m_Buffer + static_cast<int64_t>(m_line) * m_bytesPerLine;
}

// Height and received bytes are updated with every line, which keeps the picture consistent
// wherever reading stops and leaves EndImage nothing to do.
QlnResult CMyReceiver::PutLine()
{
    if (!m_picture || m_line >= m_height)
        return qln::imagefiles::kInvalidTiffArguments;
    ++m_line;
    // The picture is the lines that arrived.
    m_picture->m_iHeight = m_line;
    m_picture->m_iReceived = static_cast<int32_t>(static_cast<int64_t>(m_line) * m_bytesPerLine);
    return 0;
}

QlnResult CMyReceiver::EndImage(bool) { return 0; }

// ---------------------------------------------------------------- store and load

QlnResult CPicture::WriteTiffWithProfile(const char* path, const char* iccProfile) const
{
    if (!m_Buffer || m_iWidth <= 0)
        return ToQlnResult(kErrSaveEmptyImage);
    int kind = 0;
    int64_t bytesPerLine = 0;
    if (!PictureTiffLayout(m_PicData, m_iWidth, kind, bytesPerLine))
        return ToQlnResult(kErrUnknownImageType);
    CTIFWriter writer;
    writer.SetFileName(qln::errors::Utf8ToUtf16(path ? path : ""));
    const std::string description = Description(m_BiC);
    writer.SetOptions(kTifCompressNone, false, description.c_str(), false, 0, false);
    // The writer gets this object's address, so it is declared outside the if and lives until
    // after EndImage.
    CFileIccProfileReader profile;
    if (iccProfile && *iccProfile) {
        profile.SetPath(qln::errors::Utf8ToUtf16(iccProfile));
        writer.SetIccProfile(&profile);
    }
    QlnResult r = writer.BeginImage(kind, m_iWidth, 0, m_iResolution, nullptr, 0);
    if (r != 0)
        return r;
    // The line count comes from the bytes held, not from m_iHeight, and an incomplete last line is
    // dropped: 1000 bytes at 300 per line give 3 lines. The width check above keeps the divisor
    // above zero.
    const int64_t lines = std::min(m_iReceived, m_iLength) / bytesPerLine;
    for (int64_t y = 0; y < lines && r == 0; ++y) {
        uint8_t* line = writer.GetLineBuffer();
        if (!line) {
            r = qln::imagefiles::kInvalidTiffArguments;
            break;
        }
        std::memcpy(line, m_Buffer + y * bytesPerLine, static_cast<size_t>(bytesPerLine));
        r = writer.PutLine();
    }
    // Once BeginImage has succeeded, EndImage runs even after a failed line; the earlier error is
    // the one returned.
    const QlnResult end = writer.EndImage(false);
    return r != 0 ? r : end;
}

QlnResult CPicture::WriteTiffInFolder(const char* folder, const char* name) const
{
    return WriteTiffWithProfile(Join(folder, name).c_str(), nullptr);
}

QlnResult CPicture::WriteTiffInProgramFolder(const char* name) const
{
    // The suite's program folder, which its helpers (and tests) may place elsewhere.
    std::string folder;
    if (!GetProgramPath(folder))
        return qln::imagefiles::kCantOpenTif;
    return WriteTiffWithProfile(Join(folder.c_str(), name).c_str(), nullptr);
}

QlnResult CPicture::ReadTiff(const char* path)
{
    // Declared before the reader, so it is destroyed after it and the reader's pointer stays valid
    // throughout.
    CMyReceiver receiver(this);
    CTIFReader reader;
    reader.m_receiver = &receiver;
    reader.SetFileName(std::string_view(path ? path : ""));
    int32_t lines = 0;
    QlnResult r = reader.Open(&lines, nullptr);
    if (r != 0) {
        reader.Close(true);
        return r;
    }
    // The first line that fails ends the picture: the lines after it come
    // from a stream out of step, and a file that claims far more lines than
    // it holds would be asked for every one of them.
    QlnResult firstFailure = 0;
    for (int32_t y = 0; y < lines && firstFailure == 0; ++y)
        firstFailure = reader.ReadLine();
    const std::string description = reader.Description();
    reader.Close(false);
    int32_t values[8];
    const int matched = std::sscanf(description.c_str(), kPictureDescriptionFormat, &values[0], &values[1],
                                    &values[2], &values[3], &values[4], &values[5], &values[6], &values[7]);
    // sscanf returns -1 for an empty description, so nothing is copied. If only three values
    // match, the other five entries of m_BiC keep what they held. This also happens when a line
    // failed.
    for (int i = 0; i < matched && i < 8; ++i)
        m_BiC[i] = values[i];
    return firstFailure;
}

QlnResult WritePictureTiff(void*, const CPicture* picture, const char* path)
{
    if (!picture || picture->m_iWidth <= 0)
        return ToQlnResult(kErrSaveEmptyImage);
    return picture->WriteTiffWithProfile(path, nullptr);
}

// ---------------------------------------------------------------- stream

void CTIFWriter_ConstructAt(void* storage) { new (storage) CTIFWriter(); }

// Ends the object's lifetime but does not free the storage. std::launder is needed to reach an
// object created by placement new through a pointer to its raw storage.
void CTIFWriter_DestroyAt(void* storage) { std::launder(static_cast<CTIFWriter*>(storage))->~CTIFWriter(); }

// Only notes that an image is to begin: its kind and width are known once the first picture
// arrives in WritePicture.
void CPictureTiffStream::SetFileName(const char* path)
{
    Writer().SetFileName(qln::errors::Utf8ToUtf16(path ? path : ""));
    m_beginPending = true;
    m_failure = 0;
}

// Appends the picture's lines to the image under way, so several pictures of equal line length
// form one image. A failure sticks: later calls return the same code and write nothing until
// SetFileName or Close clears it.
QlnResult CPictureTiffStream::WritePicture(const CPicture& picture)
{
    if (m_failure != 0)
        return m_failure;
    int kind = 0;
    int64_t bytesPerLine = 0;
    if (!PictureTiffLayout(picture.m_PicData, picture.m_iWidth, kind, bytesPerLine) || bytesPerLine <= 0 ||
        !picture.m_Buffer) {
        m_failure = ToQlnResult(kErrUnknownImageType);
        return m_failure;
    }
    if (m_beginPending) {
        m_failure = Writer().BeginImage(kind, picture.m_iWidth, 0, picture.m_iResolution, nullptr, 0);
        m_beginPending = false;
        if (m_failure != 0)
            return m_failure;
        m_bytesPerLine = static_cast<int32_t>(bytesPerLine);
    } else if (bytesPerLine != m_bytesPerLine) {
        // Another width or type cannot continue this image.
        m_failure = qln::imagefiles::kInvalidTiffArguments;
        return m_failure;
    }
    const int64_t lines = std::min(picture.m_iReceived, picture.m_iLength) / bytesPerLine;
    for (int64_t y = 0; y < lines; ++y) {
        uint8_t* line = Writer().GetLineBuffer();
        if (!line) {
            m_failure = qln::imagefiles::kInvalidTiffArguments;
            return m_failure;
        }
        std::memcpy(line, picture.m_Buffer + y * bytesPerLine, static_cast<size_t>(bytesPerLine));
        const QlnResult r = Writer().PutLine();
        if (r != 0) {
            m_failure = r;
            return r;
        }
    }
    return 0;
}

// The first failure while writing outranks the result of EndImage. Call SetFileName before
// starting another image, since that is what makes WritePicture begin one again.
QlnResult CPictureTiffStream::Close()
{
    const QlnResult end = Writer().EndImage(false);
    const QlnResult result = m_failure != 0 ? m_failure : end;
    m_failure = 0;
    return result;
}

// Without a picture or file name nothing is written and the result is 0. The picture is freed even
// when the write fails, so the save cannot be repeated from it.
QlnResult PendingTiffSave::Finish()
{
    QlnResult r = 0;
    if (m_picture && m_fileName)
        r = m_picture->WriteTiffWithProfile(m_fileName, nullptr);
    m_state = 0;
    if (m_picture)
        m_picture->Free();
    return r;
}
