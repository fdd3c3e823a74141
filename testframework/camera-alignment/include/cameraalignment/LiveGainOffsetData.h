// The live gain and offset calibration's record for one resolution mode:
// its black and white targets and limits, the gain and offset table being
// changed, the last measured levels, the learned pixel phases and call delay,
// the state per picture kind (0 gray, 1 colour) and the done flags, with the
// two step laws that move one camera's channel, half by half.
//
// Table layout per channel block (red, green, blue, mono): entries 0 and 1
// are the odd gain and offset, 4 and 5 the even ones; 2/3 and 6/7 keep the
// previous odd and even values (-1 none; -2 in the previous even or odd gain
// marks a forced decrement of the one-step law).
#pragma once
#include <cstdint>
#include <memory>

#include "calport/CGainOffset.h"

class CContScan;
class CScanner;

enum LiveGainOffsetState : int {
    LGO_STATE_LEARNING_SETUP = 1,
    LGO_STATE_LEARNING = 2,
    LGO_STATE_CALIBRATING = 3,
};

class CLiveGainOffset_Data {
public:
    explicit CLiveGainOffset_Data(CScanner& scanner);
    ~CLiveGainOffset_Data();
    CLiveGainOffset_Data(const CLiveGainOffset_Data&) = delete;
    CLiveGainOffset_Data& operator=(const CLiveGainOffset_Data&) = delete;

    // One step of the classic (halving) law for both halves of a camera's
    // channel; 0 or the result code of the first error found.
    int Do(int camera, int channel, int blackOdd, int whiteOdd, int blackEven, int whiteEven, CContScan& scan);
    // One step of the one-step law (offsets by up to half the black error,
    // gains by one).
    int DoCalibrateOneCameraOneStep(int camera, int channel, int blackOdd, int whiteOdd, int blackEven,
                                    int whiteEven, CContScan& scan);
    // The done flag of the picture type (2 colour, else gray).
    bool IsDone(int pictureType) const;
    int& GetState(CContScan& scan);
    void LogState(CContScan& scan);

    int m_iDPI = -1;
    int m_iCallDelay[2] = {-1, -1};
    int m_iStep[2] = {64, 64};
    int m_iDataWidth = 100;
    bool m_bFirstCallColor = true;
    bool m_bFirstCallGray = true;
    int m_iBlack_Target = 10;
    int m_iBlack_Done_Limit[2] = {4, 4};
    int m_iBlack_MaxAllowed = 30;
    bool m_bHoldOffset = false;
    int m_iWhite_Target = 200;
    int m_iWhite_Done_Limit = 7;
    int m_iWhite_MinAllowed = 180;
    int16_t m_GainLimitMin = 0;
    int16_t m_GainLimitMax = 255;
    bool m_bCheckErrors = true;
    int m_iBlack_SumDiff = 0;
    int m_iWhite_SumDiff = 0;
    bool m_CheckAndSetGobalCameraFailedNow = false;
    std::unique_ptr<CGainOffset> m_pGainOffset;
    int m_iEvenIndex_Offset[8];
    int m_iBlackStart[8];
    int m_iBlackStop[8];
    int m_iLevels[8][4][4];
    int m_iState[2] = {0, 0};
    int m_iScannerFamily = 0;
    bool m_bDone[2] = {true, true};

private:
    // The family test the laws consult, read once from the scanner.
    bool m_bMerrowOrZendra = false;
};
