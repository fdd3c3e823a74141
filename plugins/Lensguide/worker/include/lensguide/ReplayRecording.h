// A recording of continuous-scan lines for replay: a data file (text header
// with "DataPointer", the cameras' counts and the colour) followed by raw
// lines back to back. The counts "CameraAPix".."CameraHPix" are those the
// continuous scan's writer stores, the bytes of each camera in a line; a
// line holds the bytes of cameras A to D. The header is checked before any
// line is read: the data pointer lies inside the file, the line holds at
// least one pixel, and it is no longer than the file's data.
// Lines are played in order and the recording wraps.
#pragma once
#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

namespace lensguide {

class CReplayRecording {
public:
    CReplayRecording() = default;
    ~CReplayRecording() { Close(); }
    CReplayRecording(const CReplayRecording&) = delete;
    CReplayRecording& operator=(const CReplayRecording&) = delete;

    // Opens and checks the recording; false (with the reason in Error())
    // for a missing file or a header that fails a check.
    bool Open(const std::string& path);
    void Close();
    bool IsOpen() const { return m_file != nullptr; }

    // The next line into line (BytesPerLine() bytes); index is the line's
    // number from 0. False when the file could not be read.
    bool Next(std::vector<uint8_t>& line, int& index);

    int LineCount() const { return m_lines; }
    int BytesPerLine() const { return m_bytesPerLine; }
    int Width() const { return m_width; }
    bool IsColour() const { return m_colour; }
    const int* CameraCounts() const { return m_cameraCounts; }
    int CurrentIndex() const { return m_index; }
    const std::string& Error() const { return m_error; }

private:
    std::FILE* m_file = nullptr;
    long m_dataOffset = 0;
    int m_cameraCounts[8] = {};
    int m_width = 0;
    int m_bytesPerLine = 0;
    bool m_colour = false;
    int m_lines = 0;
    int m_index = 0;
    std::string m_error;
};

}  // namespace lensguide
