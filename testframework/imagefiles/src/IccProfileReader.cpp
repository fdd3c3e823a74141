#include "imagefiles/IccProfileReader.h"

#include <sys/stat.h>

#include "imagefiles/FileHelpers.h"
#include "errors/TextConvert.h"
#include "platform/folders.h"

using namespace qln::imagefiles;

CFileIccProfileReader::~CFileIccProfileReader() { Close(); }

std::vector<std::string> CFileIccProfileReader::ColourFolders()
{
    return {"/usr/share/color/icc", plat::UserAppDataFolder() + "/icc"};
}

void CFileIccProfileReader::SetPath(std::u16string_view name)
{
    Close();
    // A name with a folder in it is the caller's own path. A bare name is a
    // profile of the system's colour folders; the first folder holding it wins,
    // else it is taken in the first folder (and fails to open later).
    if (name.find(u'/') != std::u16string_view::npos || name.empty() || name == u"." || name == u"..") {
        m_path = name;
        return;
    }
    const std::vector<std::string> folders = ColourFolders();
    const std::string narrow = ToNarrowPath(name);
    for (const std::string& folder : folders) {
        struct stat st {};
        const std::string candidate = folder + "/" + narrow;
        if (::stat(candidate.c_str(), &st) == 0 && S_ISREG(st.st_mode)) {
            m_path = qln::errors::Utf8ToUtf16(candidate);
            return;
        }
    }
    m_path = qln::errors::Utf8ToUtf16(folders.front() + "/" + narrow);
}

int CFileIccProfileReader::Open()
{
    return OpenFileByMode(m_file, m_path, 0) ? 0 : 1;
}

uint32_t CFileIccProfileReader::GetSize()
{
    const int64_t size = GetFileSize(m_path);
    return size > 0 && size <= static_cast<int64_t>(UINT32_MAX) ? static_cast<uint32_t>(size) : 0;
}

size_t CFileIccProfileReader::Read(void* buffer, size_t length)
{
    if (!m_file || !buffer)
        return 0;
    return std::fread(buffer, 1, length, m_file);
}

int CFileIccProfileReader::Close()
{
    return CloseFile(m_file) ? 0 : 1;
}
