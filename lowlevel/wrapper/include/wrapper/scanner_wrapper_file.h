// CScannerWrapperFile: the class of the process's scanner object g_pScanner.
// It is the scanner wrapper extended so that the special-flash commands of a
// scanner can be served from flash files on disc instead of the scanner's own
// flash memory:
//   WRITE BUFFER mode 1 to 0xA0 (control), 0xA1 (data of the current type),
//   0xB0 + t; READ BUFFER mode 1 of 0xA0 (size, 4 bytes), 0xA2 (state, 1 byte),
//   0xB0 + t; SEND 0xFD/0x22 (time stamp); READ 0xFD/5 (time stamp).
// While FlashOnDisc() is clear every command behaves as in CScannerWrapper.
// On a factory station the commands for the base file (light cycle 0, lamp
// position 0) also go to the scanner when AllowForwardOfFlashCommandsToFW() is set.
//
// The selection, the base name and the flags exist once per process and have no
// lock of their own: every caller runs inside the API lock.
#pragma once
#include <cstdint>
#include <string>

#include "wrapper/flash_disc.h"
#include "wrapper/scanner_wrapper.h"

namespace qln::lowlevel {

// Names of the lamp positions 0..3 in flash file names; other positions "XX".
const char* LampPositionName(int position);

class CScannerWrapperFile : public CScannerWrapper {
public:
    explicit CScannerWrapperFile(QlnLowLevelScannerInterface* wrapped, IWrapperEnvironment* environment = nullptr);
    ~CScannerWrapperFile() override;

    bool& FlashOnDisc() { return m_flashOnDisc; }
    bool& AllowForwardOfFlashCommandsToFW() { return m_forward; }

    // Stores the base name ("<folder>/<serial>/flash_<serial>"). An empty text
    // clears it; a base of another form is refused (the base becomes empty and
    // the result is false).
    bool SetFlashBase(const std::string& base);
    bool GetFlashFileBase(std::string& base) const;
    // Selects the flash file of a light cycle (below 0: the global file), flash
    // number and lamp position; ok becomes true. True when that file exists.
    bool SetFlashFile(int cycle, int flash, int position, bool& ok);
    bool SetGlobalFlashFile();
    bool UnsetGlobalFlashFile();
    void GetFlashFileSelection(int& cycle, int& flash, int& position, std::string& path, bool& global) const;
    // Null buffer: length becomes the selected file's size (false: no file).
    // Otherwise the first length bytes of the file; false when fewer are there.
    bool ReadFlashFile(uint8_t* buffer, uint32_t& length);
    bool MustForwardFlashCommand(int n);
    void EnsureFlashFileBase(int n);
    CFlashDisc& FlashFile() { return m_flashFile; }

    int scanRead(int index, uint8_t* data, int length, int dataType, int qualifier, int* received) override;
    int scanSend(int index, uint8_t* data, int length, int dataType, int qualifier) override;
    int scanWriteBuffer(int index, uint8_t* data, int mode, int bufferId, int offset, int length) override;
    int scanReadBuffer(int index, uint8_t* data, int mode, int bufferId, int offset, int length) override;

private:
    void LogTo(int n);

    bool m_flashOnDisc = false;
    int m_savedCycle = -1;
    std::string m_base;
    CFlashDisc m_flashFile;
    int m_currentType = -1;
    bool m_forward = false;
    int m_cycle = -1;
    int m_flash = -1;
    uint8_t m_position = 0;
};

}  // namespace qln::lowlevel
