// TIFF storage of pictures: a receiver that fills a CPicture from the TIFF
// reader, the free store function, a stream that appends the lines of
// successive pictures to one image, and a deferred save.
#pragma once
#include <cstddef>
#include <cstdint>
#include <new>

#include "imagefiles/ImageReceiver.h"
#include "imagefiles/TIFWriter.h"
#include "pictures/Picture.h"

// The description text that carries the camera counts, made from m_BiC[0..7].
inline constexpr const char* kPictureDescriptionFormat =
    "QLN\nm_iA=%d\nm_iB=%d\nm_iC=%d\nm_iD=%d\nm_iE=%d\nm_iF=%d\nm_iG=%d\nm_iH=%d";

// Pixel kind and bytes per line of a picture type; false for types without a
// TIFF form. BW pictures travel as packed rows of one bit per pixel (1 = white).
bool PictureTiffLayout(int picData, int width, int& kind, int64_t& bytesPerLine);

// Fills a picture from the TIFF reader. The picture always holds the lines
// that arrived (m_iHeight lines, m_iReceived bytes); its buffer (m_iLength
// bytes) starts at most kFirstBufferBytes long and doubles as lines arrive,
// up to the height BeginImage announced, so a file that claims a huge image
// costs only what its lines deliver.
class CMyReceiver : public CImageReceiver {
public:
    static constexpr int64_t kFirstBufferBytes = int64_t{1} << 20;

    explicit CMyReceiver(CPicture* picture) : m_picture(picture) {}

    // Kinds 3 (palette) and 4 (16-bit gray) have no picture type: refused with
    // the suite's "Unknown image type".
    QlnResult BeginImage(int kind, int width, int height, int resolution, const uint8_t* palette,
                         int paletteCount) override;
    // Null past the announced height, and when the buffer cannot grow.
    uint8_t* GetLineBuffer() override;
    QlnResult PutLine() override;
    QlnResult EndImage(bool abort) override;

    CPicture* m_picture;
    int32_t m_bytesPerLine = 0;
    int32_t m_line = 0;
    int32_t m_height = 0;

private:
    // Grows the picture's buffer to `length` bytes, keeping its content and
    // clearing the rest.
    bool Reserve(int64_t length);
};

// The store function of the test programs: "Save empty image" for a missing
// picture or one without width, else the picture's WriteTiffWithProfile.
QlnResult WritePictureTiff(void* ignored, const CPicture* picture, const char* path);

void CTIFWriter_ConstructAt(void* storage);
void CTIFWriter_DestroyAt(void* storage);

class CPictureTiffStream {
public:
    CPictureTiffStream() { CTIFWriter_ConstructAt(m_writer); }
    ~CPictureTiffStream() { CTIFWriter_DestroyAt(m_writer); }
    CPictureTiffStream(const CPictureTiffStream&) = delete;
    CPictureTiffStream& operator=(const CPictureTiffStream&) = delete;

    void SetFileName(const char* path);
    // Appends the picture's lines; the first picture after SetFileName begins
    // the image. The first failure is kept and every later write skipped.
    QlnResult WritePicture(const CPicture& picture);
    // Ends the image; the first failure of any step, else the writer's EndImage.
    QlnResult Close();
    CTIFWriter& Writer() { return *std::launder(reinterpret_cast<CTIFWriter*>(m_writer)); }

private:
    alignas(CTIFWriter) unsigned char m_writer[sizeof(CTIFWriter)];
    int32_t m_bytesPerLine = 0;
    bool m_beginPending = false;
    QlnResult m_failure = 0;
};

struct PendingTiffSave {
    uint8_t m_state = 0;
    const char* m_fileName = nullptr;
    CPicture* m_picture = nullptr;

    // Stores the picture when both it and a name are set, clears the state
    // and frees the picture's buffer. The store's result (0 when nothing was
    // to store), so a failed save is not taken for a stored file.
    QlnResult Finish();
};
