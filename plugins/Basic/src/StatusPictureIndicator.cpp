#include "basic/StatusPictureIndicator.h"

#include <QPainter>

#include <filesystem>
#include <system_error>

#include "environment/PathHelpers.h"
#include "platform/folders.h"

namespace basic {

void StatusPictureIndicator::SetFolder(const std::string& folder)
{
    m_folder = folder.substr(0, std::min(folder.size(), kFolderMax));
    if (m_folder.empty() || (m_folder.back() != '/' && m_folder.back() != '\\')) m_folder += '/';
}

void StatusPictureIndicator::LoadPictures()
{
    static constexpr const char* kFiles[] = {"OK.bmp", "Failed.bmp", "Running.bmp"};
    for (std::size_t i = 0; i < std::size(kFiles); ++i) {
        m_pictures[i].Free();
        // A missing picture only leaves its slot empty: the reader would
        // tell the user about every file it cannot open.
        std::error_code ec;
        const std::string path = m_folder + kFiles[i];
        if (!std::filesystem::is_regular_file(path, ec)) continue;
        if (!m_pictures[i].ReadBitmapFile(path)) m_pictures[i].Free();
    }
}

bool StatusPictureIndicator::SlotEmpty(int slot) const
{
    if (slot < 1 || slot > kSlots) return true;
    const CPicture& p = m_pictures[static_cast<std::size_t>(slot - 1)];
    return p.m_Buffer == nullptr || p.m_iWidth <= 0 || p.m_iHeight <= 0;
}

template <typename Put>
void StatusPictureIndicator::ForEachPixel(Put put) const
{
    if (SlotEmpty(m_state)) return;
    const CPicture& p = m_pictures[static_cast<std::size_t>(m_state - 1)];
    uint8_t r0 = 0, g0 = 0, b0 = 0;
    if (!p.GetPixel(0, 0, r0, g0, b0)) return;
    for (int row = 0; row < p.m_iHeight; ++row) {
        for (int column = 0; column < p.m_iWidth; ++column) {
            uint8_t r = 0, g = 0, b = 0;
            if (!p.GetPixel(column, row, r, g, b)) continue;
            if (r == r0 && g == g0 && b == b0) continue;
            put(m_centre.x() + column - p.m_iWidth / 2, m_centre.y() + row - p.m_iHeight / 2, QColor(r, g, b));
        }
    }
}

void StatusPictureIndicator::Draw(QPainter& painter) const
{
    ForEachPixel([&](int x, int y, const QColor& c) {
        painter.setPen(c);
        painter.drawPoint(x, y);
    });
}

int StatusPictureIndicator::DrawnPixelCount() const
{
    int n = 0;
    ForEachPixel([&](int, int, const QColor&) { ++n; });
    return n;
}

std::string StatusPictureFolder()
{
    std::string program;
    std::error_code ec;
    if (GetProgramPath(program) && std::filesystem::is_directory(program + "Lensguide", ec))
        return program + "Lensguide/";
    std::string data = plat::SystemDataFolder();
    if (data.empty()) return program + "Lensguide/";
    if (data.back() != '/') data += '/';
    return data + "Lensguide/";
}

}  // namespace basic
