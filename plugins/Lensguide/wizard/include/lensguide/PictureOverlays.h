// The instruction picture overlays: which photograph of the camera a page
// shows, where its centre lies and where the symbols (screws, lens, levers,
// star, motor, red lines) sit on it, read from the picture set's ini file,
// and the placement editor of the debug view that writes them back.
//
// The picture-set file is read from the "Lensguide" folder of the data
// folder when a copy is there, else from the program folder's "Lensguide"
// (where the installation puts it). The editor writes only to the data
// folder's copy, which its first write makes from the installed file.
// Positions are stored as "x,y"; a text that is not two integers from
// -100000 to 100000 separated by a comma reads as 0,0 (not placed).
#pragma once
#include <array>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace lensguide {

class CCameraAdjustmentStepMachine;

// A page position; packed, x is in the low 32 bits and y in the high ones.
struct CPackedPosition {
    int32_t x = 0;
    int32_t y = 0;

    static CPackedPosition FromPacked(uint64_t packed)
    {
        return {static_cast<int32_t>(static_cast<uint32_t>(packed & 0xFFFFFFFFu)),
                static_cast<int32_t>(static_cast<uint32_t>(packed >> 32))};
    }
    uint64_t Packed() const
    {
        return static_cast<uint64_t>(static_cast<uint32_t>(x)) | (static_cast<uint64_t>(static_cast<uint32_t>(y)) << 32);
    }
    // x and y both not 0.
    bool IsPlaced() const { return x != 0 && y != 0; }
    bool operator==(const CPackedPosition&) const = default;
};

inline constexpr int kPositionLimit = 100000;
// "x,y" with optional blanks around each number; false (and 0,0) for any
// other text and for a coordinate outside -100000..100000.
bool ParsePosition(const std::string& text, CPackedPosition& out);
std::string FormatPosition(const CPackedPosition& p);

inline constexpr int kOverlayItemCount = 28;
inline constexpr int kPhotoPositions = 21;
inline constexpr int kOverlaySteps = 1000;
inline constexpr int kSpecialItems = 5;

// A photograph's offsets (from its centre) in record order: items 3-17,
// "Motor", the five special items.
struct CCameraPicRecord {
    bool loaded = false;
    std::array<CPackedPosition, kPhotoPositions> pos{};
};

// The editor's list row of a click (rows of 15 pixels from y = 20, rounded
// towards zero); -1 for a click above the list.
int OverlayListRow(int y);
// The record slot of an item (0..20), -1 for items without one.
int OverlayRecordIndex(int item);
// The red line (1..4) of an item, 0 for the others.
int OverlayRedLine(int item);

class CPictureOverlays {
public:
    explicit CPictureOverlays(CCameraAdjustmentStepMachine* owner = nullptr);
    ~CPictureOverlays();
    CPictureOverlays(const CPictureOverlays&) = delete;
    CPictureOverlays& operator=(const CPictureOverlays&) = delete;

    // Set 1: "CAMERA_3418K207.ini", others "CAMERA_5093J_INS_07.ini"; the
    // photographs and steps are read anew from it.
    void SelectPictureSet(int set);
    // The photograph letter of m_iStep; 0 for none.
    char GetCameraLetter();
    // The record of a letter A-G, filled from the file on its first use;
    // null for other letters.
    CCameraPicRecord* GetCameraRecord(char letter);
    // Page position of an item on the current step (option 1: a red line's
    // start), packed; 0 when not placed.
    uint64_t GetItemPosition(int item, int option);
    CPackedPosition ItemPosition(int item, int option) { return CPackedPosition::FromPacked(GetItemPosition(item, option)); }
    std::string GetItemName(int item) const;
    std::string GetOption1Name(int item) const;
    std::string GetOption2Name(int item) const;
    int GetItemCount() const { return kOverlayItemCount; }
    int GetCurrentItem() const { return m_iItem; }
    static bool IsRedLineItem(int item) { return item >= 18 && item <= 21; }
    static bool IsPlaced(uint64_t packed) { return CPackedPosition::FromPacked(packed).IsPlaced(); }
    // The editor: a click into the item list, and a click on the page that
    // places the chosen item. PlaceItem is false when nothing was written
    // (also when the write failed, which is logged).
    void SelectItemFromList(uint64_t click);
    bool PlaceItem(uint64_t click);
    // A new page: a step without photograph logs its failed read again.
    void NewPage() { m_iFailLoggedStep = -1; }

    // The installed file, the data folder's copy, and the file reads take
    // (the copy when it exists).
    std::string InstalledPath() const;
    std::string DataPath() const;
    std::string ReadPath() const;
    // The two folders (ending with "/"); by default the program folder's and
    // the data folder's "Lensguide".
    void SetFolders(const std::string& installed, const std::string& data);
    const std::string& FileName() const { return m_szFileName; }
    CPackedPosition StepCenter() const;

    // Members in the order of the control.
    int m_iItem = 1;
    std::array<std::unique_ptr<CCameraPicRecord>, 7> m_pCameraPic;
    std::vector<char> m_CameraLetter;
    std::vector<CPackedPosition> m_CameraCenter;
    CCameraAdjustmentStepMachine* m_pControle = nullptr;
    bool m_bStartOption = true;
    int m_iStep = 0;
    std::array<std::string, kSpecialItems> m_szSpecial;
    std::string m_szIniPath;

private:
    bool StepInTable() const { return m_iStep >= 0 && m_iStep < kOverlaySteps; }
    std::string Read(const std::string& section, const std::string& key, const std::string& def) const;
    bool Write(const std::string& section, const std::string& key, const std::string& value);
    std::string KeyOf(int recordIndex) const;
    void Reset();

    std::string m_szFileName;
    std::string m_szInstalledFolder;
    std::string m_szDataFolder;
    int m_iFailLoggedStep = -1;
};

}  // namespace lensguide
