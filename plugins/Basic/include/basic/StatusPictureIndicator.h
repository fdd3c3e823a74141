// A small status picture (OK, Failed, Running) drawn centred on a point of a
// dialog; the colour of a picture's first pixel is transparent.
#pragma once
#include <QPoint>

#include <array>
#include <string>

#include "pictures/Picture.h"

class QPainter;

namespace basic {

class StatusPictureIndicator {
public:
    static constexpr int kSlots = 5;
    static constexpr std::size_t kFolderMax = 260;

    // 0 shows nothing, 1-5 the picture of that slot.
    void SetState(int state) { m_state = state; }
    int State() const { return m_state; }
    void SetCentre(QPoint centre) { m_centre = centre; }
    QPoint Centre() const { return m_centre; }
    // Up to 260 characters; a closing separator is added when missing.
    void SetFolder(const std::string& folder);
    const std::string& Folder() const { return m_folder; }
    // "OK.bmp", "Failed.bmp" and "Running.bmp" into slots 1-3; a missing or
    // unreadable file leaves its slot empty.
    void LoadPictures();
    bool SlotEmpty(int slot) const;
    // The pixels drawn for the current state (none for an empty slot).
    void Draw(QPainter& painter) const;
    // The number of pixels Draw sets (tests, and the offscreen picture checks).
    int DrawnPixelCount() const;

private:
    template <typename Put>
    void ForEachPixel(Put put) const;

    int m_state = 0;
    QPoint m_centre;
    std::string m_folder;
    std::array<CPicture, kSlots> m_pictures;
};

// The folder of the camera adjustment wizard's pictures: "Lensguide/" beside
// the running program when it is there, else the package's data folder's.
std::string StatusPictureFolder();

}  // namespace basic
