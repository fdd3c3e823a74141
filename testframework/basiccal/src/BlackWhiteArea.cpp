// Reading the sheet's white and black areas from a running area scan into
// the area line sums, the black line test and the black patch check.
#include <algorithm>
#include <atomic>
#include <cstdio>
#include <cstring>
#include <string>

#include "LightProfileCommon.h"
#include "Sharedstate/Logger.h"
#include "Sharedstate/RunFlags.h"
#include "basiccal/PCAidedBasicCalibration.h"
#include "binding/ScanFwd.h"
#include "platform/clock.h"
#include "platform/pixel_pass.h"
#include "scanner/CScanner.h"

using lightprofile::Error;
using lightprofile::LogF;

namespace {

// Drives one area scan from the first read to the stop and turns its bytes into column sums and
// line counts for the background, white or black area. Read_BW_Area wraps ReadBWAreaLines, whose
// loop appends each block to m_Pic.m_Buffer and hands complete lines to AddLinesToSums.
// LineIsBlack judges a line against the white sums, so white must be summed before black can be
// found. CheckBlackPatches tests a picture that has already been read. The sums are only added to
// here, never cleared, so they must hold zeros when a new calibration starts.
constexpr int kUserCancelled = 120;
constexpr int kMissingData = 306;
constexpr int kBlackPatchTooHigh = 990;
constexpr int kNoDataFromScanner = 980;
// ReadBWAreaLines takes these two codes as the end of the scan data; any other non-zero read code
// is returned as a failure.
constexpr int kReadPast1 = 0x3B09;
constexpr int kReadPast2 = 0x3B0A;
constexpr int kWindow = 300;
// Pause between two reads that brought nothing.
constexpr uint32_t kEmptyReadPauseMs = 10;

// Shared by the whole process and atomic, so two debug pictures never draw the same number, even
// from different threads.
std::atomic<int> g_areaPictureNumber{0};

// The states run forwards only. Seek goes straight to Black when there are no lines to skip. A
// background scan leaves the loop before the state is looked at.
enum class AreaState { White, Seek, Skip, Black };

const char* StateName(AreaState state)
{
    switch (state) {
    case AreaState::White:
        return "W";
    case AreaState::Seek:
        return "Seek";
    case AreaState::Skip:
        return "Skip";
    case AreaState::Black:
        return "B";
    }
    return "DEFAULT";
}

// A window of `width` elements around `start`, kept inside [0, length).
void ClampWindow(int64_t length, int64_t& start, int64_t& width)
{
    // With length 1000 and start 900 the width is 300 and start moves back to 700; with length 200
    // the width shrinks to 200 and start becomes 0. The inner max keeps the upper bound of the
    // clamp from falling below its lower bound.
    width = std::min<int64_t>(kWindow, std::max<int64_t>(length, 0));
    start = std::clamp<int64_t>(start, 0, std::max<int64_t>(length - width, 0));
}

// Mean R, G and B over `lines` lines of the picture and the pixel columns
// first..last (inclusive); false when the area holds no pixel.
bool MeanColour(const CPicture& pic, int64_t lines, int64_t first, int64_t last, double rgb[3])
{
    const int64_t width = pic.m_iWidth;
    const int bytesPerPixel = pic.IsRGB() ? 3 : 1;
    const int64_t lineLength = width * bytesPerPixel;
    // The requested lines must be complete within both the received bytes and the buffer,
    // otherwise the loops below would average stale bytes or read past the end.
    if (!pic.m_Buffer || lines <= 0 || width <= 0 || first < 0 || last < first || last >= width ||
        lines * lineLength > std::min(pic.m_iReceived, pic.m_iLength))
        return false;
    double sums[3] = {};
    for (int64_t y = 0; y < lines; ++y) {
        const uint8_t* line = pic.m_Buffer + y * lineLength;
        // A gray pixel's single byte goes into all three sums, so callers can compare three
        // channels without asking for the picture type.
        for (int64_t x = first; x <= last; ++x)
            for (int c = 0; c < 3; ++c)
                sums[c] += line[x * bytesPerPixel + (bytesPerPixel == 3 ? c : 0)];
    }
    const double n = static_cast<double>(lines * (last - first + 1));
    for (int c = 0; c < 3; ++c)
        rgb[c] = sums[c] / n;
    return true;
}

}  // namespace

int NextAreaPictureNumber() { return g_areaPictureNumber.fetch_add(1); }

QLN_PIXEL_PASS void AddLinesToSums(int32_t* sums, int64_t elements, const uint8_t* data, int64_t lines,
                                   int64_t lineLength)
{
    if (!sums || !data || lines <= 0 || lineLength <= 0 || elements <= 0)
        return;
    // Columns beyond the sum buffer are dropped, but each line still starts a full lineLength
    // after the previous one.
    const int64_t n = std::min(lineLength, elements);
    // Restrict: the sums never overlap the bytes, so the loop vectorises.
    int32_t* __restrict out = sums;
    for (int64_t y = 0; y < lines; ++y) {
        const uint8_t* __restrict line = data + y * lineLength;
        for (int64_t i = 0; i < n; ++i)
            out[i] += line[i];
    }
}

// At resolution 600 this gives 1200 lines; the types 7 and 8 take 600, or a fixed 1200 when the
// feed resolution is fixed.
int CPCAidedBasicCalibration::BWAreaLinesToSum() const
{
    const int r = m_Pic.m_iResolution;
    if (m_ptrScanner && m_ptrScanner->IsType7Or8())
        return m_ptrScanner->m_bFixedFeedResolution ? 1200 : r;
    return 2 * r;
}

// Lines to pass over between the first black line and the black area. At resolution 600 that is
// 300; for types 7 and 8 it is 900, or 1800 with a fixed feed resolution, less 200 below 30
// inches. The result can be negative (150 on a narrow type 7 or 8 gives -50), so the caller tests
// for less than 1, not for 0.
int CPCAidedBasicCalibration::BWAreaLinesToSkip() const
{
    const int r = m_Pic.m_iResolution;
    int skip = r > 300 ? r / 2 : 0;
    if (m_ptrScanner && m_ptrScanner->IsType7Or8()) {
        skip = m_ptrScanner->m_bFixedFeedResolution ? 1800 : skip + r;
        if (GetScannerWidthInch() < 30.0)
            skip -= 200;
    }
    return skip;
}

// Sums one window near the start of the line and one further along, and compares both with two
// thirds of the white level under the first. With debug files on, each call writes the picture,
// which adds up in the backward search of the black area, where it is called line by line.
bool CPCAidedBasicCalibration::LineIsBlack(const uint8_t* line, int length)
{
    if (m_bSaveDebugFiles) {
        const std::string suffix =
            m_ptrScanner && m_ptrScanner->IsType7Or8() ? "_" + std::to_string(m_Pic.m_iResolution) : "";
        m_Pic.WriteTiff(OutputPath("Jump" + suffix + ".tif").c_str());
    }
    if (!line || length <= 0)
        return false;
    const bool rgb = m_Pic.IsRGB();
    const int64_t p = m_iScannerProfilePixels[0];
    int64_t e = rgb ? 3 * p : p;
    // Aims the window at one and a half camera widths: with p = 5000, e / 2 is element 22500,
    // which is pixel 7500. Without this case it would be pixel 2500, the middle of the first
    // camera.
    if (rgb && m_ptrScanner && m_ptrScanner->IsType7Or8())
        e = 9 * p;
    int64_t start = e / 2 - 150;
    int64_t width = 0;
    ClampWindow(length, start, width);

    const int32_t* white = rgb ? m_pWhiteAreaBuffer_RGB : m_pWhiteAreaBuffer_GRAY;
    const int32_t whiteLines = rgb ? m_iCountLine_White_RGB : m_iCountLine_White_GRAY;
    const int64_t whiteElements = static_cast<int64_t>(m_iAreaBufferLength) * (rgb ? 3 : 1);
    // Without white lines there is no level to compare with: no line is black.
    double total = 0.0;
    if (white && whiteLines > 0) {
        for (int64_t i = start; i < start + width && i < whiteElements; ++i)
            total += static_cast<double>(white[i]) / whiteLines;
    }
    // A white mean of 240 over the full window gives total = 72000, two thirds of it 48000 and a
    // limit of 160. The bound further down multiplies by the window again and is 48000.
    const int limit = static_cast<int>(total * 2.0 / 3.0) / kWindow;
    LogF("LineIsBlack iLimit = %d", limit);

    int64_t d = 0;
    int last = kCameras - 1;
    // Trailing entries without pixels are passed over, so the second window is placed by the last
    // camera that has any.
    while (last > 0 && m_iScannerProfilePixels[last] <= 0)
        --last;
    for (int c = 0; c < last; ++c)
        d += std::max(m_iScannerProfilePixels[c], 0);
    d += std::max(m_iScannerProfilePixels[last], 0) / 2;
    int64_t endStart = d - 150;
    int64_t endWidth = 0;
    ClampWindow(length, endStart, endWidth);

    int64_t sumStart = 0;
    int64_t sumEnd = 0;
    for (int64_t i = 0; i < width; ++i)
        sumStart += line[start + i];
    for (int64_t i = 0; i < endWidth; ++i)
        sumEnd += line[endStart + i];
    LogF("LineIsBlack:: iSumStart = %d", static_cast<int>(sumStart / kWindow));
    LogF("LineIsBlack:: iSumEnd = %d", static_cast<int>(sumEnd / kWindow));
    LogF("LineIsBlack:: iLimit = %d", limit);
    const int64_t bound = static_cast<int64_t>(kWindow) * limit;
    // Both windows must be dark, so a line that is black at only one of them does not count. The
    // comparison is strict, which makes a limit of 0 reject every line.
    if (sumStart < bound && sumEnd < bound) {
        LogF("LineIsBlack iLimit = %d", limit);
        return true;
    }
    return false;
}

// Types 7 and 8 are not tested and give 0. A camera without data is marked failed and the loop
// goes on to the next one, while a patch that is too bright ends the check at once, and its error
// replaces an earlier missing data error.
int CPCAidedBasicCalibration::CheckBlackPatches(CPicture& picture)
{
    if (!m_ptrScanner || m_ptrScanner->IsType7Or8())
        return 0;
    Log_Msg("CPCAidedBasicCalibration::CheckBlackPatches");
    CScanner& scanner = *m_ptrScanner;
    int starts[kCameras] = {};
    int stops[kCameras] = {};
    scanner.ReadCisStartStop(starts, stops);
    const int cameras = std::clamp(scanner.GetCameraCount(), 0, kCameras);
    const int64_t lineLength = static_cast<int64_t>(picture.m_iWidth) * (picture.IsRGB() ? 3 : 1);
    // Only complete lines count. A width of 0 gives 0 lines, which MeanColour then refuses for
    // every camera.
    const int64_t lines = lineLength > 0 ? std::min(picture.m_iReceived, picture.m_iLength) / lineLength : 0;
    int result = 0;
    for (int i = 0; i < cameras; ++i) {
        // The start and stop columns count from the camera's own first pixel; this offset turns
        // them into picture columns, so start 100 behind 5000 pixels becomes 5100.
        const int64_t before = i == 0 ? 0 : std::max(picture.SumCameraPixels(i - 1), 0);
        double rgb[3] = {};
        if (!MeanColour(picture, lines, starts[i] + before, stops[i] + before, rgb)) {
            SetCalibrationFailed();
            CCamera::SetGlobalCameraFailed(i);
            LogF("CheckBlackPatches ERROR_K_PLATE_CALIBRATION_NO_DATA_FROM_SCANNER: %d, %d", static_cast<int>(lines),
                 picture.m_iReceived);
            result = Error(kNoDataFromScanner);
            continue;
        }
        if (rgb[0] > m_dKPlateBlackMaxVal || rgb[1] > m_dKPlateBlackMaxVal || rgb[2] > m_dKPlateBlackMaxVal) {
            Log_Msg("ERROR_K_PLATE_CALIBRATION_BLACK_PATCH_TOO_HIGH");
            LogF("Camera %c", 'A' + i);
            LogF("Black Patch Value R:%3.2f G:%3.2f B:%3.2f", rgb[0], rgb[1], rgb[2]);
            SetCalibrationFailed();
            CCamera::SetGlobalCameraFailed(i);
            SaveStepPicture(picture, "BLACK_PATCH_TOO_HIGH");
            return Error(kBlackPatchTooHigh);
        }
    }
    lightprofile::LogDone("CPCAidedBasicCalibration::CheckBlackPatches");
    return result;
}

// StopScan runs whichever way the reading ended, including early returns on errors and cancel, so
// it can follow a StopScan the reading already made. A reading error takes precedence over an
// error from the stop.
int CPCAidedBasicCalibration::Read_BW_Area()
{
    const int read = ReadBWAreaLines();
    const int stop = m_ptrScanner ? m_ptrScanner->StopScan() : 0;
    return read != 0 ? read : stop;
}

// A return of 0 does not mean that the sums are complete. Cancel also gives 0, with m_bAbort and
// m_iErrorNo set, and so does missing camera pixel information, which is reported through
// SetCalibrationFailed. Callers have to look at those members and at the line counts.
int CPCAidedBasicCalibration::ReadBWAreaLines()
{
    if (!m_ptrScanner || !m_Pic.m_Buffer || m_Pic.m_iLength <= 0) {
        Log_Msg("ERROR: CPCAidedBasicCalibration::ReadBWAreaLines no scanner or receive buffer");
        return Error(kMissingData);
    }
    CScanner& scanner = *m_ptrScanner;
    const bool type7Or8 = scanner.IsType7Or8();
    // The contact sensor types leave the black sums to the strip scan of the
    // black patch (or of the white patch without light) that follows the
    // reading; without such a strip they sum the black area as the others,
    // since nothing else would fill the black sums their lines are counted for.
    const bool stripFillsBlack = type7Or8 && (m_bBlackWithLightOff || m_SheetInfo.BlackPatch.m_bPresent);
    // Within this method the flag only changes the names of the debug pictures.
    const bool calculations = (scanner.InquiryPages().GetUInt8(PageC1, 124, 0) & 0x01) != 0;
    const int h = BWAreaLinesToSum();
    int skip = BWAreaLinesToSkip();
    // Upper limit for one read; with 0 or less, each read asks for all the room left in the
    // buffer.
    const int32_t transfer = scanner.InquiryPages().GetInt32(PageC1, 24, 0);
    const std::string base = OutputPath("BWArea");
    const std::string resolutionSuffix = calculations ? "_" + std::to_string(m_Pic.m_iResolution) : "";
    auto save = [&](const std::string& name) {
        if (m_bSaveDebugFiles)
            m_Pic.WriteTiff((base + name + ".tif").c_str());
    };

    AreaState state = AreaState::White;
    m_Pic.m_iReceived = 0;
    // Width 0 marks the camera layout as not yet fetched; the first data that arrives triggers it.
    m_Pic.m_iWidth = 0;
    // receivedLines covers the whole scan for the display, while lineTotal starts again from 0
    // after the skipped lines.
    int64_t receivedLines = 0;
    int64_t lineTotal = 0;
    bool patchesChecked = false;
    uint32_t lastData = plat::TickCount();

    for (;;) {
        const int32_t free = m_Pic.m_iLength - m_Pic.m_iReceived;
        const int32_t request = transfer > 0 ? std::min(transfer, free) : free;
        int received = 0;
        int code = request > 0 ? ScanFwd_Read(scanner.GetHandle(), m_Pic.m_Buffer + m_Pic.m_iReceived, request, 0, 0,
                                              &received)
                               : 0;
        if (code != 0) {
            // Code 2 is exchanged for the scanner's last ASC, so that the end of scan test below
            // can recognise it.
            if (code == 2)
                code = scanner.GetLastAsc();
            LogF("::::::::ErrorNo = 0x%X ( %d `) ", static_cast<unsigned>(code), code);
        }
        // Tested before the read code is evaluated, so a cancel wins over a read error that
        // arrives at the same time.
        if (CCancel::IsCancelRequested()) {
            m_bAbort = true;
            CCancel::SetCancelled();
            Log_Msg("CCancel::IsCancelRequested() PCABC 2");
            m_iErrorNo = Error(kUserCancelled);
        }
        if (m_bAbort)
            return 0;
        // A scan that ends while the black area is being collected (the
        // window ends inside it) gives the black lines read so far, as if
        // the area were complete; any other state ends with its sums.
        bool ended = false;
        if (code != 0) {
            if (code != kReadPast1 && code != kReadPast2) {
                scanner.DumpFirmwareTrace();
                return code;
            }
            save("_ReadPast");
            if (state != AreaState::Black || m_bAddWhiteLinesPerBlock || !m_bAreaScanBlackWhite ||
                m_Pic.m_iWidth <= 0 || m_Pic.IsBW())
                return 0;
            // The pass continues with the bytes the last read delivered, possibly none. The flag
            // also sets `full` below, which makes the Black case finish in this pass.
            ended = true;
        }
        // m_iReceived is the write position of the next read, so a count outside the request must
        // not reach it.
        received = std::clamp(received, 0, std::max(request, 0));
        if (m_Pic.IsBW())
            ShowStepText(m_sStepBWReceived + " = " + std::to_string(received));
        if (received == 0 && !ended) {
            // The limit runs from the last data, not from the start of the scan, so a long scan is
            // fine as long as data keeps coming.
            if (plat::TickCount() - lastData >= kEmptyReadLimitMs) {
                Log_Msg("ERROR: CPCAidedBasicCalibration::ReadBWAreaLines no data from the scanner");
                return Error(kMissingData);
            }
            plat::SleepMs(kEmptyReadPauseMs);
            continue;
        }
        lastData = plat::TickCount();
        const int32_t blockStart = m_Pic.m_iReceived;
        m_Pic.m_iReceived += received;

        // The layout is fetched once, before any line is counted, because all line arithmetic
        // below divides by the width. Without a width the reading ends here.
        if (m_Pic.m_iWidth == 0) {
            m_Pic.m_bNoCameraPixelInfo = true;
            std::fill(std::begin(m_Pic.m_BiC), std::end(m_Pic.m_BiC), 0);
            const int pixels = scanner.GetCameraPixels_8(m_Pic.m_BiC, kCameras);
            const int32_t* c = m_Pic.m_BiC;
            LogF("Camera Pixels: %d %d %d %d %d %d %d %d 0x%X   iReceivediReceived=%d", c[0], c[1], c[2], c[3], c[4],
                 c[5], c[6], c[7], static_cast<unsigned>(pixels), received);
            if (c[0] > 0 || c[1] > 0 || c[2] > 0 || c[3] > 0)
                m_Pic.m_bNoCameraPixelInfo = false;
            LogF("m_Pic.m_bNoCameraPixelInfo = %d", m_Pic.m_bNoCameraPixelInfo ? 1 : 0);
            m_Pic.CalcWidth();
            if (m_Pic.m_iWidth <= 0) {
                m_Pic.m_iWidth = 0;
                SetCalibrationFailed();
                std::snprintf(m_szErrorText, sizeof m_szErrorText, "No camera pixel information");
                Log_Msg("m_Pic.m_iWidth == 0");
                return 0;
            }
        }
        if (m_Pic.IsBW())
            continue;

        const bool rgb = m_Pic.IsRGB();
        const int64_t lineLength = rgb ? m_Pic.m_iWidth3 : m_Pic.m_iWidth;
        const int64_t elements = static_cast<int64_t>(m_iAreaBufferLength) * (rgb ? 3 : 1);
        // A block need not end at a line's end: the lines it completes are
        // counted, and a reset of the data length keeps the partial line at
        // the buffer's start, so every line of the buffer starts at a
        // multiple of the line length.
        const int64_t bufferLines = m_Pic.m_iReceived / lineLength;
        // With lines of 1000 bytes, 2500 bytes held before and 1800 new ones, the buffer has 4300
        // bytes and 4 complete lines. Two were complete already, so the block completed 2, the
        // first of them at byte 2000.
        const int64_t blockLines = bufferLines - blockStart / lineLength;
        receivedLines += blockLines;
        lineTotal += blockLines;
        // With less room than one more transfer the current area has to make do with the lines it
        // has, since waiting for h lines might never end.
        const bool full = ended || m_Pic.m_iLength - m_Pic.m_iReceived < std::max(transfer, 1);
        const char* colour = rgb ? "RGB" : "GRAY";

        if (!m_bAreaScanBlackWhite) {
            ShowStepText(m_sStepScanLine + " = " + std::to_string(receivedLines) + "  (" +
                         std::to_string(m_Pic.m_iReceived) + ") BG " + colour);
            // The background is never taken out of the buffer in between, so the whole buffer is
            // added once, at the end, and each line counts once.
            if (lineTotal >= h || full) {
                int32_t* sums = rgb ? m_pBackGroundBuffer_RGB : m_pBackGroundBuffer_GRAY;
                int32_t& count = rgb ? m_iCountLine_BackGround_RGB : m_iCountLine_BackGround_GRAY;
                if (sums) {
                    AddLinesToSums(sums, elements, m_Pic.m_Buffer, bufferLines, lineLength);
                    count += static_cast<int32_t>(bufferLines);
                }
                scanner.StopScan();
                return 0;
            }
            continue;
        }

        char text[200];
        std::snprintf(text, sizeof text, "%s = %lld  (%d) %s (%s)", m_sStepScanLine.c_str(),
                      static_cast<long long>(receivedLines), m_Pic.m_iReceived, StateName(state), colour);
        ShowStepText(text);
        Log_Msg(text);
        LogF("iSumReceivedLines %lld\niPixelheight %d", static_cast<long long>(lineTotal), h);
        if (m_bSaveDebugFiles) {
            const std::string suffix =
                calculations ? "_" + std::string(StateName(state)) + "_" + std::to_string(NextAreaPictureNumber()) : "";
            save("_W" + suffix);
        }

        // Runs on the first block only. Unlike CheckBlackPatches it passes over a camera whose
        // area holds no pixel.
        if (!patchesChecked && scanner.IsFamilyGroup2()) {
            patchesChecked = true;
            int starts[kCameras] = {};
            int stops[kCameras] = {};
            scanner.ReadCisStartStop(starts, stops);
            for (int i = 0; i < kCameras; ++i) {
                const int64_t before = i == 0 ? 0 : std::max(m_Pic.SumCameraPixels(i - 1), 0);
                double mean[3] = {};
                if (!MeanColour(m_Pic, bufferLines, before + starts[i], before + stops[i], mean))
                    continue;
                if (mean[0] > m_dKPlateBlackMaxVal || mean[1] > m_dKPlateBlackMaxVal ||
                    mean[2] > m_dKPlateBlackMaxVal) {
                    scanner.StopScan();
                    m_iErrorNo = Error(kBlackPatchTooHigh);
                    Log_Msg("ERROR_K_PLATE_CALIBRATION_BLACK_PATCH_TOO_HIGH");
                    LogF("Camera %c", 'A' + i);
                    LogF("Black Patch Value R:%3.2f G:%3.2f B:%3.2f", mean[0], mean[1], mean[2]);
                    SetCalibrationFailed();
                    CCamera::SetGlobalCameraFailed(i);
                    save("_Primetune_BLACK_PATCH_TOO_HIGH");
                    return m_iErrorNo;
                }
            }
        }

        // The first line the block completed.
        const uint8_t* block = m_Pic.m_Buffer + (blockStart / lineLength) * lineLength;
        // Drops the complete lines and moves the partial one to the front: of 4300 bytes with
        // lines of 1000, the last 300 move to byte 0. Sums and debug pictures must be taken before
        // this, as `block` no longer points at its lines afterwards. With no complete line source
        // and target are the same, which memmove allows.
        auto resetData = [&] {
            const int64_t whole = bufferLines * lineLength;
            const int64_t rest = m_Pic.m_iReceived - whole;
            if (rest > 0)
                std::memmove(m_Pic.m_Buffer, m_Pic.m_Buffer + whole, static_cast<size_t>(rest));
            m_Pic.m_iReceived = static_cast<int32_t>(rest);
        };
        switch (state) {
        case AreaState::White:
            // In this mode each block is summed and dropped at once, so the area may be longer
            // than the buffer. The other mode below collects the area in the buffer first.
            if (m_bAddWhiteLinesPerBlock) {
                int32_t* sums = rgb ? m_pWhiteAreaBuffer_RGB : m_pWhiteAreaBuffer_GRAY;
                int32_t& count = rgb ? m_iCountLine_White_RGB : m_iCountLine_White_GRAY;
                if (sums) {
                    AddLinesToSums(sums, elements, block, blockLines, lineLength);
                    count += static_cast<int32_t>(blockLines);
                }
                if (count > h) {
                    save(std::string(rgb ? "_W_RGB" : "_W_Gray") + resolutionSuffix);
                    state = AreaState::Seek;
                }
                resetData();
                break;
            }
            if (lineTotal < h && !full)
                break;
            if (!rgb) {
                // The count is set while the sums are added to, so the average LineIsBlack takes
                // is only right if the sums started at zero.
                m_iCountLine_White_GRAY = static_cast<int32_t>(bufferLines);
                AddLinesToSums(m_pWhiteAreaBuffer_GRAY, elements, m_Pic.m_Buffer, bufferLines, lineLength);
                save("_W_gray" + resolutionSuffix);
            } else {
                m_iCountLine_White_RGB = static_cast<int32_t>(bufferLines);
                const int64_t pa = std::max(m_Pic.PixCameras(0), 0);
                // Centre of the strip of 100 pixels used for the level test: with 5000 pixels per
                // camera it is column 2500, or 7500 for types 7 and 8, and the strip starts 50
                // columns before it. A picture narrower than 100 pixels is used in full.
                const int64_t middle = type7Or8 ? pa + std::max(m_Pic.PixCameras(1), 0) / 2 : pa / 2;
                const int64_t first = std::clamp<int64_t>(middle - 50, 0, std::max<int64_t>(m_Pic.m_iWidth - 100, 0));
                const int64_t last = std::min<int64_t>(first + 100, m_Pic.m_iWidth);
                const int levelLimit = type7Or8 ? 40 : 50;
                for (int64_t y = 0; y < bufferLines; ++y) {
                    const uint8_t* line = m_Pic.m_Buffer + y * lineLength;
                    int64_t sums[3] = {};
                    for (int64_t x = first; x < last; ++x)
                        for (int c = 0; c < 3; ++c)
                            sums[c] += line[3 * x + c];
                    int level[3] = {};
                    for (int c = 0; c < 3; ++c)
                        level[c] = last > first ? static_cast<int>(sums[c] / (last - first)) : 0;
                    if (type7Or8)
                        Log_Msg_Int("LevelLimit", levelLimit);
                    if (level[0] < levelLimit || level[1] < levelLimit || level[2] < levelLimit) {
                        const char* stars = "**************************************************************";
                        Log_Msg(stars);
                        Log_Msg(stars);
                        Log_Msg("*****************Error in Basic calibration********************");
                        Log_Msg(stars);
                        Log_Msg(stars);
                        Log_Msg("********************White Level below 50**********************");
                        Log_Msg(stars);
                        Log_Msg(stars);
                        LogF("iLine = %d", static_cast<int>(y));
                        LogF("Level Red = %d", level[0]);
                        LogF("Level Red = %d", level[1]);
                        LogF("Level Red = %d", level[2]);
                        // A count of 0 leaves LineIsBlack without a white level, so the Seek state
                        // will not find a black line after this.
                        m_iCountLine_White_RGB = 0;
                        break;
                    }
                    AddLinesToSums(m_pWhiteAreaBuffer_RGB, elements, line, 1, lineLength);
                }
                save("_W_" + std::string(colour));
            }
            state = AreaState::Seek;
            resetData();
            break;
        case AreaState::Seek:
            // With the light off there is no black edge to look for, so the scan ends once white
            // is done.
            if (m_bBlackWithLightOff) {
                scanner.StopScan();
                return 0;
            }
            if (m_bSaveDebugFiles)
                save("_Seek_" + (calculations ? std::to_string(NextAreaPictureNumber()) + "_" +
                                                    std::to_string(m_Pic.m_iResolution)
                                              : std::string()));
            // Only the first line the block completed is tested, so the edge is found to within a
            // block. Without a completed line `block` points at a partial one, hence the test of
            // blockLines.
            if (blockLines > 0 && LineIsBlack(block, static_cast<int>(lineLength)))
                state = skip < 1 ? AreaState::Black : AreaState::Skip;
            resetData();
            break;
        case AreaState::Skip:
            // Skipping works in whole blocks: 300 lines to skip with blocks of 128 go 172, 44,
            // -84, so black starts after 384 lines. The min keeps the cast within int.
            skip -= static_cast<int>(std::min<int64_t>(blockLines, 1 << 30));
            if (skip < 1) {
                lineTotal = 0;
                state = AreaState::Black;
            }
            resetData();
            break;
        case AreaState::Black:
            if (m_bAddWhiteLinesPerBlock) {
                int32_t* sums = rgb ? m_pBlackAreaBuffer_RGB : m_pBlackAreaBuffer_GRAY;
                int32_t& count = rgb ? m_iCountLine_Black_RGB : m_iCountLine_Black_GRAY;
                if (m_bDustReduction) {
                    // The dust reduction reads the complete lines of m_Pic:
                    // the block's (the buffer holds no line before them).
                    if (sums && bufferLines > 0) {
                        m_Pic.m_iHeight = static_cast<int32_t>(bufferLines);
                        DustReduction_AddBuffer(sums);
                    }
                    count += static_cast<int32_t>(blockLines);
                } else if (sums) {
                    AddLinesToSums(sums, elements, block, blockLines, lineLength);
                    count += static_cast<int32_t>(blockLines);
                }
                // Gray and dust reduction stop at h lines, plain RGB needs one more: with h = 1200
                // they end at 1200 and 1201 at the earliest.
                const bool done = (m_bDustReduction || !rgb) ? count >= h : count > h;
                resetData();
                if (done) {
                    save(std::string(rgb ? "_B_RGB" : "_B_GRAY") + resolutionSuffix);
                    scanner.StopScan();
                    return 0;
                }
                break;
            }
            // The buffer was emptied on the way into this state, so its lines are all from the
            // black area and can be compared with h directly.
            if (bufferLines < h && !full)
                break;
            if (!rgb) {
                m_iCountLine_Black_GRAY = static_cast<int32_t>(bufferLines);
                if (!stripFillsBlack)
                    AddLinesToSums(m_pBlackAreaBuffer_GRAY, elements, m_Pic.m_Buffer, bufferLines, lineLength);
                save("_B_gray" + resolutionSuffix);
            } else {
                int64_t lastBlack = -1;
                for (int64_t y = bufferLines - 1; y >= 0; --y) {
                    if (LineIsBlack(m_Pic.m_Buffer + y * lineLength, static_cast<int>(lineLength))) {
                        lastBlack = y;
                        break;
                    }
                }
                // Set even when the strip scan supplies the sums, because those are counted by
                // this number.
                m_iCountLine_Black_RGB = static_cast<int32_t>(lastBlack + 1);
                if (!stripFillsBlack)
                    AddLinesToSums(m_pBlackAreaBuffer_RGB, elements, m_Pic.m_Buffer, lastBlack + 1, lineLength);
                save("_B" + resolutionSuffix);
            }
            resetData();
            scanner.StopScan();
            return 0;
        }
    }
}
