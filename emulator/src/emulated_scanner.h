// One emulated scanner: its state (reservation, window, scan, buffers, status,
// diagnostics, faults) and the answer to each command area. Knows nothing of
// sockets: a session hands it the 16-byte command area and, for a command
// with data out, the data; it gets back what to send.
#pragma once

#include "emulator/light_profiles.h"
#include "emulator/optical_model.h"
#include "emulator/pipeline_model.h"
#include "emulator/raw_layout.h"
#include "emulator/scanner_emulator.h"
#include "emulator/test_chart.h"
#include "calibration_store.h"
#include "platform/clock.h"

#include <array>
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <span>
#include <string>
#include <vector>

namespace qlnemu {

using StatusReply = std::array<std::uint8_t, 28>;
using Key = std::array<std::uint8_t, 6>;

// Who sends a command: its connection and the reservation key of its command area.
struct Requester {
    std::uint64_t connection = 0;
    Key key{};
};

// What the session does for one command area.
struct Plan {
    StatusReply first{};
    std::uint32_t receive = 0;           // bytes of data out to take after the first reply
    bool expectData = false;             // the client sends data (receive may be 0)
    std::vector<std::uint8_t> dataIn;    // bytes to send after the first reply
    // An image read that Begin(..., streamImage = true) leaves to the caller:
    // `imageBytes` bytes of the image from `imageOffset`, sent after dataIn
    // and rendered piece by piece with RenderImage while they go out.
    std::uint32_t imageBytes = 0;
    std::uint64_t imageOffset = 0;
    ImageGeometry imageGeometry{};
    std::uint32_t imageScanWidth = 0;
    std::shared_ptr<const CRawLineLayout> raw;  // a pipeline scanner's raw lines instead of the image
    std::shared_ptr<const std::vector<std::uint8_t>> fixed;  // a test station's camera border line instead
    bool second = false;                 // send `secondReply` at the end (data in)
    StatusReply secondReply{};
    std::optional<CommandLogEntry> log;  // complete log entry (data in / no data)
};

// How page mode splits a join's stitch value (pixels of the DPI mode;
// positive: the cameras overlap by that much) between its two cameras:
// the pixels the right camera leaves out at its start (the smaller half,
// truncated towards zero) and those the left camera leaves out at its end
// (the larger half). Negative values add pixels the same way.
int StitchStartShare(int value);
int StitchEndShare(int value);

class CEmulatedScanner {
public:
    CEmulatedScanner(std::size_t index, ScannerSettings settings, std::uint32_t reservationHoldMs);

    const ScannerSettings& Settings() const { return m_settings; }
    // The model of a pipeline scanner, null for a scanner that processes its image itself.
    const std::shared_ptr<const CPipelineModel>& PipelineModel() const { return m_pipeline; }

    // First half of a command: checks, and the whole answer for commands
    // without data out.
    Plan Begin(const Requester& who, std::span<const std::uint8_t, 16> area, bool streamImage = false);
    // Bytes [at, at + out.size()) of a streamed image read.
    static void RenderImage(const Plan& p, std::uint64_t at, std::span<std::uint8_t> out);
    // Second half of a command with data out: runs it on the data and returns
    // the second status reply; fills the log entry.
    StatusReply Finish(const Requester& who, std::span<const std::uint8_t, 16> area,
                       std::span<const std::uint8_t> data, CommandLogEntry& log);

    // Image data for the image-data protocol. StartImageTransfer gives the scan
    // in progress (0: none); TakeImage hands out its next bytes while it is
    // still the same scan.
    enum class Feed { Data, End, NoScan };
    std::uint64_t StartImageTransfer();
    Feed TakeImage(std::uint64_t scan, std::size_t max, std::vector<std::uint8_t>& out, bool& last);
    // As TakeImage, but a chart's bytes come as pieces of the lines the
    // calling thread keeps rendered (see ChartBytePieces), without a copy;
    // `bytes` tells how many. A scan of raw lines has no such pieces: false,
    // and nothing is taken (TakeImage renders those).
    bool TakeImagePieces(std::uint64_t scan, std::size_t max, std::vector<std::span<const std::uint8_t>>& pieces,
                         std::size_t& bytes, bool& last, Feed& feed);
    // The library asked to terminate the scan.
    void TerminateScan(std::uint64_t scan);

    // A connection ended: a reservation held by that connection (without key) ends.
    void ConnectionClosed(std::uint64_t connection);

    // Where the emulator bound this scanner: the network records' defaults.
    void SetNetworkIdentity(std::uint32_t address, std::uint16_t commandPort, std::uint16_t discoveryPort);
    // The address the scanner listens on (host order); a commit moves it.
    std::uint32_t CommandAddress() const;
    void SetFaults(const Faults& f);
    Faults GetFaults() const;
    std::vector<std::uint8_t> BufferContents(std::uint8_t id) const;
    std::vector<std::uint8_t> ActiveColourMatrices() const;
    // A scan runs and its window leaves the first row's lamps on.
    bool ScanRunningWithLamps() const;
    // The record last written to buffer 235 as that item (empty: none).
    std::vector<std::uint8_t> ItemContents(int item) const;
    std::vector<std::uint8_t> SentData(std::uint8_t dataType, std::uint16_t qualifier) const;

    // Test station: status settings (restarting their state script and the
    // warm-up countdown), the document, what the scanner did, its trace.
    void SetStationStatus(const StationStatus& status);
    StationStatus GetStationStatus() const;
    // The timer station's running clocks (settings_records.cpp).
    void SetClockMinutes(std::uint32_t minutes);
    void SetDateTime(const std::array<std::uint16_t, 7>& values, bool set);
    std::uint32_t ClockMinutesNow() const;
    std::array<std::uint16_t, 7> DateTimeNow() const;
    void PressOneTouchKey(int bit);
    void SetErrorListUnavailable(bool unavailable);
    void SetPaper(std::uint8_t paperStatus, std::int32_t position);
    void SetSheetInserted(bool inserted);
    void SetLidOpen(bool open);
    // The real sensors (READ 0x85 qualifier 2, station_paper_keys.cpp): one
    // script entry per read, the last repeated; an empty entry refuses the
    // read (0x2400). Without a script every sensor reads clear (0).
    void SetRealSensorScript(std::vector<std::optional<std::uint32_t>> script);
    void SetLmxStatus(std::uint16_t status);
    // The operator panel's keys and paper sensors (station_paper_keys.cpp).
    void PressKey(int bit, bool down);
    void SetPaperSensor(int bit, bool active);
    void SetGuideSensors(bool lower, bool upper, bool roller);
    void SetThicknessSensor(bool on);
    void SetGuideStatusBytes(std::uint8_t byte31, std::uint8_t byte50);
    std::size_t RealSensorReads() const;
    bool LampsSwitchedOff() const;
    // The USB connection (station_usb.cpp): the kind byte 78 reports, the
    // reconnects asked for, whether the scanner is away after one now, and
    // (once) whether a reconnect was asked since the last call, which starts
    // the time away.
    std::uint8_t UsbConnectionKind() const;
    std::uint32_t UsbReconnects() const;
    std::uint32_t EchoReads() const;
    bool Away() const;
    bool TakeReconnect();
    StationState GetStationState();
    void AppendFirmwareTrace(const std::string& line);
    std::string FirmwareTrace() const;

    // Optical preset (station_optics.cpp): the model, null without one; why
    // the preset was refused (empty when it was not); the sensor state now; a
    // sheet put in at run time.
    std::shared_ptr<const optics::COpticalModel> OpticalModel() const;
    std::shared_ptr<const kplates::CKPlateModel> KPlateModel() const;
    const std::string& OpticsError() const { return m_opticsError; }
    optics::SensorState OpticalState() const;
    void SetSheet(optics::SheetKind sheet);
    // The camera measurements' sheets (station_camera_sheets.cpp): their
    // options from the settings and the model's cameras; the cameras' offsets
    // changed at run time (a scan in progress keeps its model), and their
    // lens scales (false, the model unchanged, when the model refuses them).
    void CameraSheetOptions(const optics::OpticsConfig& config, optics::SheetOptions& sheet) const;
    void SetCameraOffsets(const std::vector<double>& xOffsetInch);
    bool SetCameraBlur(int camera, int end, double inch);
    bool SetCameraScales(const std::vector<double>& xScaleErrorPercent);
    bool SetCameraVerticalOffsets(const std::vector<double>& yOffsetInch);
    // Each join's vertical offset (pixels at the joins' resolution, as
    // ScannerSettings::Optics::verticalOffsets) from the next line on.
    bool SetJoinVerticalOffsets(const std::vector<double>& pixels);
    double JoinStitchErrorPixels(int join);
    bool SetScanWidthScrew(int camera, double turns);
    bool SetCentering(int camera, double units);
    bool ApplyScanWidthSetting(int camera, double turns, double centering);

    // How far a camera motor has moved its camera until now (inch; forward
    // positive: the camera sees the sheet that much later).
    double CameraTravelInch(int camera);
    // The OAP plate of a K-plate station (station_oap.cpp): a camera's height now.
    double OapHeight(int camera);
    void SetOapShift(int camera, double mm);

    // Inquiry data as the scanner holds it (255-byte pages; 36 bytes standard).
    std::vector<std::uint8_t> StandardInquiry() const;
    std::vector<std::uint8_t> InquiryPage(std::uint8_t page) const;  // empty: no such page

private:
    struct Holder {
        bool byKey = false;
        Key key{};
        std::uint64_t connection = 0;
        std::uint64_t lastActivityMs = 0;
    };

    struct Outcome {
        std::uint8_t status = 0;
        std::uint16_t sense = 0;   // ASC x 256 + ASCQ
        std::uint8_t flags = 0;    // EOM / ILI
        std::uint32_t residue = 0;
        bool noData = false;       // sense byte 1: no data phase and no second reply
        bool injected = false;
        std::string note;
    };

    StatusReply MakeReply(const Outcome& o) const;
    static Outcome Check(std::uint16_t sense, std::string note);
    bool HoldsReservation(const Requester& who);
    bool ReservedByOther(const Requester& who);
    bool PassesReservation(std::span<const std::uint8_t, 16> area) const;
    bool TakeInjectedSense(const std::uint8_t* cdb, Outcome& o);
    bool StoreFits(std::size_t extraBytes) const;
    std::size_t StoreUsed() const;

    Outcome DataIn(std::span<const std::uint8_t, 16> area, std::vector<std::uint8_t>& out, Plan* stream = nullptr);
    Outcome DataOut(const Requester& who, std::span<const std::uint8_t, 16> area, std::span<const std::uint8_t> data);
    Outcome NoData(const Requester& who, std::span<const std::uint8_t, 16> area);
    Outcome ReadImage(std::uint32_t length, std::vector<std::uint8_t>& out, Plan* stream);
    std::vector<std::uint8_t> StatusRecord();
    std::vector<std::uint8_t> NewerErrorList() const;
    std::vector<std::uint8_t> OneTouchOwnerRecord() const;
    // Status byte 0: the running state script's state, else the mode. A
    // status read counts towards the step's reads.
    std::uint8_t CurrentState(bool countRead);
    void RunStates(const std::vector<StateStep>& steps);
    // A warm or cold reboot: the clock of seconds since boot, the warm-up
    // countdown and the reboot's state script start again.
    void Reboot(bool cold);
    std::vector<std::uint8_t> UsageRecord() const;
    void ResetUsageStatistics();
    std::vector<std::uint8_t> TraceRecord(std::uint32_t length);
    Outcome TextCommand(std::span<const std::uint8_t> data);
    Outcome StatusSend(std::uint16_t qualifier, std::span<const std::uint8_t> data, bool& handled);
    Outcome CameraMotorSend(std::uint16_t qualifier, std::span<const std::uint8_t> data);
    // Buffers whose layout the scanner keeps (11 position setting, 14 model
    // texts, 40 serial number, 41 clearing it, 145 table, 224 selected
    // resolution): false for others.
    bool StationBufferWrite(std::uint8_t id, std::size_t offset, std::span<const std::uint8_t> data, Outcome& o);
    bool StationBufferRead(std::uint8_t id, Outcome& o);
    // Setting buffers and data types a test station keeps in their own
    // layouts (station_settings_buffers.cpp); nullopt / false for the others.
    std::optional<Outcome> StationSettingsWrite(std::uint8_t id, std::size_t offset, std::span<const std::uint8_t> data);
    // The colour matrices per DPI mode (station_colour_matrices.cpp).
    static constexpr std::uint8_t kColourMatrixWriteBuffer = 7;
    std::uint16_t SelectedDpiMode() const;
    std::vector<std::uint8_t>& ColourMatrixBlock();
    std::optional<Outcome> ColourMatrixWrite(std::uint8_t id, std::size_t offset, std::span<const std::uint8_t> data);
    bool ColourMatrixRead(std::uint8_t id, std::size_t offset, std::uint32_t length, std::vector<std::uint8_t>& out);
    // The gray tone match values per DPI mode (station_gray_tone_match.cpp).
    static constexpr std::uint8_t kGrayToneMatchBuffer = 60;
    std::optional<Outcome> GrayToneMatchWrite(std::uint8_t id, std::size_t offset, std::span<const std::uint8_t> data);
    bool GrayToneMatchRead(std::uint8_t id, std::size_t offset, std::uint32_t length, std::vector<std::uint8_t>& out);
    // The linearity table (item 31 of buffer 235) of a scanner without the
    // optical model: one per DPI mode (station_gray_tone_match.cpp).
    std::optional<Outcome> LinearityWrite(std::uint8_t id, std::size_t offset, std::span<const std::uint8_t> data);
    bool LinearityRead(std::uint8_t id, std::size_t offset, std::uint32_t length, std::vector<std::uint8_t>& out);
    std::optional<Outcome> StationSettingsRead(std::uint8_t id, std::size_t offset, std::uint32_t length,
                                               std::vector<std::uint8_t>& out);
    bool StationSettingsData(std::uint8_t type, std::uint16_t qualifier, std::vector<std::uint8_t>& out) const;
    std::vector<std::uint8_t>& GainOffsetBlock();
    std::vector<std::uint16_t> ModeResolutions() const;
    // A byte of an inquiry page as the scanner answers it (0 beyond its end).
    std::uint8_t PageByte(std::uint8_t page, std::size_t offset) const;
    void AddTrace(const std::string& line);
    std::vector<std::uint16_t> BlackLevels() const;
    std::string BlackLevelText() const;
    // The black level result block (READ 0x80/0xE1) of a station with a
    // model (station_black_levels.cpp): the block of `length` bytes, or
    // nothing without a model.
    std::optional<std::vector<std::uint8_t>> ModelBlackLevelBlock(std::size_t length) const;
    std::vector<std::uint8_t> CameraBlock() const;
    void TrailedLinesScan();
    void EndScan();
    // Ends the running scan where the paper has got to.
    void StopScanning();
    std::int32_t CurrentPosition() const;
    // Camera geometry of the test station (station_geometry.cpp): the
    // buffers' first contents, the 6-byte write form of buffer 146, and the
    // answers of READ 0xFF/3 and 0x83 (sent values, else the defaults).
    std::size_t GeometryCameras() const;
    void InitStationGeometry();
    bool GeometryBufferWrite(std::uint8_t id, std::size_t offset, std::span<const std::uint8_t> data, Outcome& o);
    bool GeometryRead(std::uint8_t type, std::uint16_t qualifier, std::vector<std::uint8_t>& src);
    // The last image byte went out: the scan has ended, the sheet is at its end.
    void AllImageDelivered();
    // The scan in progress: the window's image, or a pipeline scanner's raw lines.
    std::uint64_t ScanTotal() const;
    void RenderScan(std::uint64_t offset, std::span<std::uint8_t> out) const;
    Outcome StartScan(std::span<const std::uint8_t> windowIds);
    std::vector<std::uint8_t> CameraBorderLine() const;
    // The raw line a light-profile capture (SEND DIAGNOSTIC 0x001A) records:
    // one segment per camera (all of them for camera 255), each lit between
    // dark gaps with a dip just inside either end (station_geometry.cpp).
    std::vector<std::uint8_t> LightProfile(std::uint8_t camera, std::uint8_t colour) const;
    Outcome PipelineWrite(std::uint8_t id, std::span<const std::uint8_t> data, bool& handled);
    // READ BUFFER 0x92 (every mode's physical start and end per camera) and
    // 0x93 (the current mode's logical start and end): what a scanner that
    // manages its pixels in firmware reports; false for other buffers.
    bool PipelineStartStop(std::uint8_t id, std::vector<std::uint8_t>& out) const;

    // The carriage position calibration (station_carriage.cpp): SEND 137/7
    // starts it; the paper status the status record shows meanwhile.
    Outcome CarriageCalibrationSend();
    // The A2 light path station (station_light_path.cpp): the light path
    // sheet laid out for the model's page, the windows that show the page
    // line (0xE0, 0xE1, with the light path sheet in place), the lines a moving window has before the light
    // path sheet ends (all others: no bound), older scanners' paper set-up
    // (SEND 137/3) and the paper status it shows.
    std::shared_ptr<const optics::CSheet> LightPathSheet(const optics::COpticalModel& model) const;
    bool IsLightPathWindow(std::uint8_t id) const;
    std::uint64_t LinesToSheetEnd(const optics::LineRequest& request) const;
    Outcome PaperSetUpSend();
    std::optional<std::uint8_t> PaperSetUpStatus();
    // What the software oscilloscope sends (station_oscilloscope.cpp): the
    // lost-pixel mask (131/4), the A2 carriage's move to its adjustment
    // pattern (137/1), and the adjustment switch's busy time (255/0, with
    // the fault's time; `runs`: the command runs an adjust or stitch).
    Outcome LostPixelMaskSend(std::span<const std::uint8_t> data);
    Outcome AdjustPatternPositionSend();
    void AdjustSwitchSent(bool runs);
    std::uint8_t AdjustBusyBit();
    std::uint8_t PaperStatusNow();

    // Optical preset (station_optics.cpp).
    void InitOptics();
    // A pipeline scanner with an optical preset: the model its raw lines are rendered from.
    void InitPipelineOptics();
    // Buffer 146, 151, 152 and 156 as the model's truth gives them.
    void OpticsTruthBuffers();
    std::optional<Outcome> OpticsBufferWrite(std::uint8_t id, std::size_t offset, std::span<const std::uint8_t> data);
    bool OpticsBufferRead(std::uint8_t id, std::size_t offset, std::uint32_t length, std::vector<std::uint8_t>& out);
    // The LED drives of a pipeline scanner with an optical model (station_optics.cpp).
    std::optional<Outcome> PipelineOpticsDrivesWrite(std::uint8_t id, std::size_t offset, std::span<const std::uint8_t> data);
    bool PipelineOpticsDrivesRead(std::uint8_t id, std::size_t offset, std::uint32_t length, std::vector<std::uint8_t>& out);
    bool OpticsDataRead(std::uint8_t type, std::uint16_t qualifier, std::vector<std::uint8_t>& out) const;
    std::vector<std::uint8_t> OpticsItem(int item) const;
    void OpticsStartScan(std::span<const std::uint8_t> windowIds);
    // A black-and-white window (picture type 1) of an optical preset: the
    // scan's gray lines as run-length lines at the window's threshold
    // (station_run_length.cpp).
    void OpticsRunLengthScan();
    std::uint64_t OpticsLineBytes() const;
    void RenderOptics(std::uint64_t offset, std::span<std::uint8_t> out) const;
    // The fault "CIS noise blocks" on the bytes of one image READ.
    void OpticsNoiseBlock(std::uint64_t offset, std::span<std::uint8_t> out);
    int OpticsDpi() const;
    // A light-profile capture of an optical preset: each camera's camera-mode
    // line of the colour at the paper's row, spread over the capture's 1200 bytes.
    std::vector<std::uint8_t> OpticsLightProfile(std::uint8_t camera, std::uint8_t colour) const;
    void FillOpticsPage(std::uint8_t page, std::vector<std::uint8_t>& p) const;
    // A K-plate station (station_kplates.cpp): the K-plate world answers
    // the camera pixels, buffer 235 and the image lines; the optical
    // functions above hand over to these.
    void InitKPlates();
    bool KPlateBufferRead(std::uint8_t id, std::size_t offset, std::uint32_t length, std::vector<std::uint8_t>& out);
    std::optional<Outcome> KPlateBufferWrite(std::uint8_t id, std::span<const std::uint8_t> data);
    bool KPlateDataRead(std::uint8_t type, std::uint16_t qualifier, std::vector<std::uint8_t>& out) const;
    std::vector<std::uint8_t> KPlateItem(int item) const;
    void KPlateStartScan();
    void RenderKPlates(std::uint64_t offset, std::span<std::uint8_t> out) const;
    // The CM pattern of the stitching and adjustment chart on a page scan.
    void RenderCmChart(std::uint64_t offset, std::span<std::uint8_t> out) const;
    void FillKPlatePage(std::uint8_t page, std::vector<std::uint8_t>& p) const;
    kplates::FrontEndSetup KPlateFrontEnd() const;
    // Buffer 56 written (the whole block, then the sequence number).
    void KPlateTableWritten(const std::vector<std::uint8_t>& block);
    // The resolution selected (buffer 224), or the running scan's.
    int KPlateDpi() const;
    // The OAP plate and camera motors of a K-plate station (station_oap.cpp):
    // a motor command, the plate over a rendered line, the noise fault.
    void OapMotorCommand(std::uint8_t camera, std::uint16_t qualifier, std::int32_t distance);
    void OverlayOapPlate(int dpi, bool colour, std::span<std::uint8_t> line) const;
    void KPlateNoiseBlock(std::uint64_t block, std::uint64_t offset, std::span<std::uint8_t> out) const;
    oap::COapMotors m_oapMotors;
    std::array<double, oap::kMaxCameras> m_oapShiftMm{};  // added to the settings' shifts

    struct OpticsChange {
        std::uint64_t fromLine = 0;
        std::uint8_t buffer = 0;          // 56 the front end, 28/27 the drives, 25 the panchromatic drives
        std::vector<std::uint8_t> data;   // the whole block after the write
    };
    struct OpticsScan {
        std::shared_ptr<const optics::COpticalModel> model;
        optics::LineRequest request;
        optics::SensorState base;
        // The drives written during the scan; the front end's gains and
        // offsets, read line by line as on a pipeline scanner.
        std::vector<OpticsChange> changes;
        std::shared_ptr<CAnalogFrontEnd> frontEnd;
        std::uint64_t lines = 0;
        std::uint64_t lineBytes = 0;
        bool endless = false;
        std::uint64_t reads = 0;  // image READs with data
        // With the colour matrix calculation on, a colour window passes
        // through the NTSC matrix of its DPI mode (row by row).
        std::optional<std::array<double, 9>> csc;
        // A window of speed byte 255 or 254 does not move the paper: every
        // line shows its first row, with noise of its own.
        bool stillPaper = false;
        // The transport (scaling_sheet.h): the Y stretch of the picture and
        // the sheet's turn per inch of its travel (radians).
        double feedFactor = 1.0;
        double turnPerInch = 0.0;
        // The carriage wobble of the window's speed and resolution (wobble_table.h).
        optics::CarriageWobble tableWobble;
        // The read timing (ScannerSettings::Optics::readSpeeds): lines the
        // paper passes per millisecond from startMs; 0: not paced.
        double linesPerMs = 0;
        std::uint64_t startMs = 0;
    };
    // The transport of a scan and the sheet's turn at its line i
    // (station_transport.cpp).
    void OpticsTransport(OpticsScan& scan) const;
    void TurnSheet(const OpticsScan& scan, std::uint64_t i, optics::LineRequest& r) const;
    // Light profiles (station_profiles.cpp).
    void InitProfiles();
    // The erase of the calibration (buffer 0x3F) takes what the last flash
    // commit kept too: the next cold start has no profiles, patch record or label.
    void ProfileFlashErased();
    optics::ProfileFormat ProfileFormatNow() const;
    optics::Displacements TruthDisplacements() const;
    std::optional<Outcome> ProfileWrite(std::uint8_t id, std::size_t offset, std::span<const std::uint8_t> data);
    std::optional<Outcome> ProfileRead(std::uint8_t id, std::size_t offset, std::uint32_t length,
                                       std::vector<std::uint8_t>& out);
    void ProfilesColdReboot();
    // The flash commit of the profiles, the patch record and the label.
    void ProfileCommit();
    // SEND 0xFD/0x22 (the label to flash).
    void ProfileLabelStored();
    bool ProfileDisplacementRead(std::vector<std::uint8_t>& out) const;
    // The stored light profiles' correction of a page-mode window at dpi: its
    // DPI mode's, reduced to dpi when the mode's resolution is higher.
    std::shared_ptr<const optics::PixelCorrection> PageCorrection(int dpi) const;
    // The resolution of the DPI mode a window at dpi is scanned in.
    int ModeCovering(int dpi) const;
    // The lens correction and X scaling of page-mode lines (station_lens.cpp);
    // null when they change nothing.
    std::shared_ptr<const optics::PageColumnCorrection> PageColumns(const optics::LineRequest& request) const;
    std::optional<Outcome> ScalingBufferWrite(std::uint8_t id, std::size_t offset, std::span<const std::uint8_t> data);

    // The camera joins (station_stitch.cpp): buffer 1 per DPI mode, the
    // stitch ranges, the page's joins and delays, the camera motors.
    int SelectedModeDpi() const;
    std::optional<Outcome> StitchBufferWrite(std::uint8_t id, std::size_t offset, std::span<const std::uint8_t> data);
    bool StitchBufferRead(std::uint8_t id, std::size_t offset, std::uint32_t length, std::vector<std::uint8_t>& out) const;
    void StitchRanges(std::vector<std::uint8_t>& out) const;
    void ApplyJoins(optics::LineRequest& request) const;
    // The joins' vertical offsets now, pixels at the joins' resolution.
    std::vector<double> JoinVerticalOffsets() const;
    double JoinDpi() const;
    // A scan of the stitching sheet starts: its pass and the joins' truth.
    void RecordStitchPass();
    bool MotorsMove() const;
    bool MotorStuck(int camera) const;
    double MotorTravelInch(int camera, std::uint64_t nowMs) const;
    // A SEND data type 248 taken: the motor's run so far is kept, a move adds its distance.
    void MotorCommand(std::uint8_t camera, std::uint16_t qualifier, std::int32_t distance);
    std::map<int, std::vector<std::uint8_t>> m_stitchByMode;
    // A plain test station's camera start/stop (buffer 146) as written in
    // each DPI mode, by dpi.
    std::map<int, std::vector<std::uint8_t>> m_startStopByMode;
    // The resolution of the selected DPI mode: buffer 224 once written, else
    // the scanner's own (page 0xC3 bytes 10-11).
    int GeometryModeDpi() const;
    // Item 0x17 of buffer 235 on a test station (station_geometry.cpp): the
    // answer or the refusal of a read, nullopt for reads it leaves to the others.
    std::optional<Outcome> StartStopItemRead(std::uint32_t length, std::vector<std::uint8_t>& src);
    // The fan (station_fan.cpp): the fan test's diagnostic with its
    // parameters, its poll, the exit of the test and the text commands.
    // Each gives the refusal of a failing fan command, else nullopt.
    std::optional<Outcome> FanDiagnostic(std::span<const std::uint8_t> parameters);
    std::optional<Outcome> FanPoll(std::vector<std::uint8_t>& src);
    void FanTestExit();
    static bool IsFanTextCommand(const std::string& text);
    std::optional<Outcome> FanTextCommand(const std::string& text);
    void FanChanged();
    std::uint32_t m_fanCommands = 0;  // since the faults were set
    std::uint32_t m_fanPolls = 0;
    // The CIS alignment (buffer 34) per DPI mode.
    std::map<int, std::vector<std::uint8_t>> m_alignmentByMode;
    std::array<double, 8> m_motorTravelInch{};
    std::array<std::uint64_t, 8> m_motorSinceMs{};

    static void ApplyOpticsChange(optics::SensorState& state, const OpticsChange& change, int cameras);
    optics::SensorState OpticsStateAt(const OpticsScan& scan, std::uint64_t line) const;

    const std::size_t m_index;
    const std::shared_ptr<const CPipelineModel> m_pipeline;

    const ScannerSettings m_settings;
    const std::uint32_t m_holdMs;
    std::uint64_t m_bootMs;

    mutable std::mutex m_lock;
    // The settings records by 0x8B qualifier, the stored password and the
    // last seed handed out (settings_records.cpp).
    std::map<std::uint16_t, std::vector<std::uint8_t>> m_settingRecords;
    std::string m_password;
    std::uint16_t m_seed = 0;
    std::uint64_t m_seedState = 0;
    // The command address (host order) and the ports the network records show.
    std::uint32_t m_commandAddress = 0;
    std::uint16_t m_commandPort = 0;
    std::uint16_t m_discoveryPort = 0;
    Faults m_faults;
    std::optional<Holder> m_holder;
    std::optional<ImageGeometry> m_window;
    // The window's top as written (signed, 1/1200 inch): an optical preset
    // scans up to kOpticsLeadUnits before its first line.
    std::int32_t m_windowTop = 0;
    bool m_scanning = false;
    bool m_scanEnded = false;
    std::uint64_t m_scanPos = 0;
    std::uint64_t m_imageReads = 0;  // image READs of the current scan
    std::uint32_t m_busyPolls = 0;   // busy state reads still to come after a load
    std::uint64_t m_scanNumber = 0;  // counts SCAN commands
    std::uint8_t m_mode = 4;        // status byte 0: 4 ready, 6 test mode
    std::uint8_t m_paper = 0;       // status byte 1: paper status
    // The platform clock at the last carriage position calibration while it runs.
    std::optional<std::uint64_t> m_carriageStartMs;
    std::optional<std::uint64_t> m_paperSetUpStartMs;
    // The platform clock until which an adjust reports busy (Faults::adjustBusyMs).
    std::optional<std::uint64_t> m_adjustBusyUntilMs;
    bool m_lostPixelMask = false;
    std::int32_t m_position = 0;    // status bytes 2-5
    std::uint16_t m_lastDiagnostic = 0xFFFF;
    // Result reads since the ATAC calibration test was entered.
    std::uint32_t m_atacPolls = 0;
    // The LMx status word set at run time (else the settings').
    std::optional<std::uint16_t> m_lmxStatus;
    // The original guide's sensors now (the settings' at the start).
    ScannerSettings::Guide m_guide;
    std::uint8_t m_captureCamera = 0;  // SEND DIAGNOSTIC 0x001A: camera (255 all) and colour
    std::uint8_t m_captureColour = 0;
    std::uint8_t m_lampOn = 0;
    std::uint64_t m_motorCommandMs = 0;  // the platform clock at the last motor test command
    void MotorTestTick();
    std::map<std::uint8_t, std::vector<std::uint8_t>> m_buffers;
    // The colour matrix block of every DPI mode (0: none selected yet).
    std::map<std::uint16_t, std::vector<std::uint8_t>> m_colourMatrices;
    std::map<std::uint16_t, std::vector<std::uint8_t>> m_grayToneMatch;
    std::map<std::uint16_t, std::vector<std::uint8_t>> m_linearityByMode;
    std::map<std::uint32_t, std::vector<std::uint8_t>> m_sent;  // SEND data by type << 16 | qualifier
    // The resolution of the window in place when the lens correction was sent (0: none).
    int m_lensRecordDpi = 0;
    CCalibrationStore m_calibration;  // calibration areas, items, adjust state
    // Pipeline scanner: the camera mode (WRITE BUFFER 0xA2), the control
    // memory of each camera board (WRITE BUFFER 0x95) and the raw lines of
    // the scan in progress.
    int m_cameraModeDpi = 0;
    // Start/stop positions (real pixels) a client wrote per camera mode
    // (WRITE BUFFER 0x92); a mode without them reports its image area.
    std::map<int, std::vector<std::pair<std::uint32_t, std::uint32_t>>> m_startStop;
    std::vector<std::vector<std::uint8_t>> m_controlMemory;
    std::shared_ptr<const CRawLineLayout> m_raw;
    // The line of a SCAN of window 255 on a test station, delivered instead of the window's image.
    std::shared_ptr<const std::vector<std::uint8_t>> m_borderLine;
    // m_borderLine holds a window's lines with the bytes the scanner adds
    // to each (not the station's border line): a page like any other.
    bool m_trailedLines = false;
    // A black-and-white window: its gray lines go out run-length coded at
    // the threshold (SET WINDOW byte 31).
    bool m_windowRunLength = false;
    std::uint8_t m_windowThreshold = 128;
    // Test station: status settings, the state script running and where it
    // stands, what the scanner did, and the firmware trace not yet read.
    StationStatus m_status;
    std::uint8_t m_oneTouchKeys = 0;  // status byte 29 until a status read delivers it
    bool m_sheetInserted = false;  // status byte 27 bit 0x20
    // Set while the station has taken the sheet out (SetPaper with status 0
    // or 19, SetSheetInserted(false)) until it lays one in: on the stitching
    // sheet a load then waits for one.
    bool m_sheetTakenOut = false;
    bool m_lidOpen = false;        // status byte 27 0, paper status 20
    std::vector<StateStep> m_script;
    std::size_t m_step = 0;
    std::uint32_t m_stepReads = 0;
    std::uint64_t m_stepStartMs = 0;
    StationState m_station;
    std::uint32_t m_documentLoads = 0;
    // The counted feeder: sheets still in it, and whether a scan has fed the
    // loaded one through (the next load takes the next sheet).
    std::int32_t m_feederSheets = -1;
    bool m_feederSheetFed = false;
    const std::uint64_t m_startMs = plat::TickCount64();
    std::string m_trace;
    std::uint32_t m_flashCommits = 0;  // WRITE BUFFER 229 on a test station
    // The usage counters' base values (the settings', or below zero by what
    // had been counted when buffer 241 reset them).
    UsageStatistics m_usage;
    // The model the scanner is now (buffer 144, taken at a cold reboot).
    std::uint8_t m_familyCode = 255;
    char m_hardwareVariant = 'A';
    // Optical preset: the model, the working sensor state (its front end is
    // buffer 56), the stored drive record (buffer 24), SET WINDOW byte 80 and
    // the scan in progress; buffer 235's items by number and the item written
    // last of each length.
    std::shared_ptr<const optics::COpticalModel> m_optics;
    std::shared_ptr<const kplates::CKPlateModel> m_kplates;
    // A K-plate station's items of buffer 235 by length, in the order first
    // written, and the next one a read of that length answers.
    std::map<std::size_t, std::vector<int>> m_kplateItemsOfLength;
    std::map<std::size_t, std::size_t> m_kplateItemCursor;
    // The windows (buffer 146) a K-plate station keeps per resolution mode.
    std::map<int, std::vector<std::uint8_t>> m_kplateWindows;
    // The front end's tables of the running K-plate scan, in the order written:
    // each shows from image read `from` (1-based) or from line `from` on.
    struct KPlateTable {
        bool byBlock = true;
        std::uint64_t from = 0;
        std::vector<std::uint8_t> table;
        int sequence = -1;
    };
    std::vector<KPlateTable> m_kplateTables;
    std::shared_ptr<const optics::COpticalModel> m_pipelineOptics;  // pipeline scanners (m_optics stays empty)
    std::string m_opticsError;
    optics::SensorState m_sensor;
    std::vector<std::uint8_t> m_storedDrives;
    std::uint8_t m_windowLamps = 0;
    // Every lamp off by data type 133 qualifier 6 (byte 1), until byte 0.
    bool m_lampsSwitchedOff = false;
    // station_usb.cpp
    std::optional<Outcome> UsbModeSend(std::span<const std::uint8_t> data);
    std::optional<Outcome> EchoScan(std::span<const std::uint8_t> windowIds);
    bool EchoRead(const std::uint8_t* a, std::uint32_t length, std::vector<std::uint8_t>& src);
    std::uint8_t m_usbKind = 2;
    std::uint32_t m_usbReconnects = 0;
    bool m_reconnectPending = false;
    std::uint64_t m_awayUntilMs = 0;
    bool m_awayForEver = false;
    bool m_echo = false;
    std::uint32_t m_echoReads = 0;
    // The speed byte of the window (descriptor byte 68; 0 without one).
    std::uint8_t m_windowSpeed = 0;
    std::optional<OpticsScan> m_opticsScan;
    // The request of the last page-mode scan of the window set now.
    std::optional<optics::LineRequest> m_lastPageRequest;
    // The adjustment station's scan-width screw turns and centering per camera.
    std::array<double, 8> m_screwTurns{}, m_centering{};
    // Stops and restarts of the transport (station_stop_start.cpp): the
    // commanded interval, the restarts of the current (or last) scan as
    // image lines, the lines delivered and the time of the last image read.
    struct StopStartState {
        std::uint32_t interval = 0;
        bool more = false;
        std::vector<std::uint64_t> restarts;
        std::uint64_t scanLines = 0;
        std::uint64_t lastReadMs = 0;
    } m_stopStart;
    Outcome StopStartSend(std::span<const std::uint8_t> data);
    void StopStartScanStarted();
    // Before an image read of an optics scan at line `delivered`: a scanner
    // left unread long enough has stopped by itself at its buffer's end.
    void StopStartBeforeRead(std::uint64_t delivered);
    // The rows by which line i of the scan is moved by the restarts before it.
    double StopStartRows(std::uint64_t line) const;
    // The lines scanned so far (delivered, or ahead of them into the buffer).
    std::uint64_t StopStartScannedLines(std::uint64_t delivered) const;
    bool StopStartInfoRead(std::uint32_t length, std::vector<std::uint8_t>& out) const;
    std::map<int, std::vector<std::uint8_t>> m_items;
    // The gray tone match tables (buffer 235 item 31) by the DPI mode they were written in.
    std::map<int, std::vector<std::uint8_t>> m_toneMatchByDpi;
    std::map<std::size_t, int> m_itemOfLength;
    // Light profiles by (resolution, address), and what the last flash commit kept.
    std::map<std::pair<int, std::uint32_t>, std::vector<std::uint8_t>> m_profiles;
    optics::ProfileFlashImage m_profileFlash;
    // Data type 129 qualifier 4, kept in the parameter blocks (reset by their erase).
    std::array<std::uint8_t, 2> m_parameterSetting{};
    // The minute-of-week clock and the date clock: the value last given and
    // the platform-clock time it was given at; the weekly timer reads left
    // that answer a differing block.
    std::uint32_t m_clockBase = 0;
    std::uint64_t m_clockSetMs = 0;
    std::array<std::uint16_t, 7> m_dateBase{};
    std::uint64_t m_dateSetMs = 0;
    bool m_dateSet = false;
    std::uint32_t m_weeklyDiffersLeft = 0;

    // The scanner's own basic calibration (station_internal_calibration.cpp):
    // SEND 0xFD qualifiers 33, 36 and 38; nullopt for other qualifiers.
    std::optional<Outcome> InternalCalibrationSend(std::uint16_t qualifier, std::span<const std::uint8_t> data);
    // Before every status record: ends a calibration whose states ran out
    // (or that another state script replaced).
    void InternalCalibrationTick();
    void EndInternalCalibration(bool store);
    void StoreInternalCalibration();
    struct InternalCalibration {
        bool running = false;
        std::uint8_t paperBefore = 0;
        std::uint64_t scriptRun = 0;
    } m_internalCalibration;
    // Counts RunStates, so a calibration knows its script is still the one running.
    std::uint64_t m_scriptRuns = 0;

    // The scanner checks of the worker (station_service_checks.cpp).
    // A timed paper move (ServiceChecks::timedPaperMoves) for OBJECT
    // POSITION function 0, 1 or 2; false when moves are instant.
    bool StartTimedMove(std::uint8_t function, std::int32_t position, Outcome& o);
    // Ends a move whose time is up; the paper status while one runs.
    std::optional<std::uint8_t> TimedMoveStatus();
    // The position of a running move now.
    std::optional<std::int32_t> TimedMovePosition() const;
    // The scanner settings records and the password (settings_records.cpp):
    // READ 0x8B, 0x80/4, 0xF2/0 and the plain records' defaults; SEND 0x8B
    // and 0xF2/1; WRITE BUFFER 0xF2. False / none for other commands.
    bool SettingsRecordRead(std::uint8_t type, std::uint16_t qualifier, std::vector<std::uint8_t>& out);
    std::optional<Outcome> SettingsRecordSend(std::uint8_t type, std::uint16_t qualifier,
                                              std::span<const std::uint8_t> data);
    std::optional<Outcome> PasswordBufferWrite(std::uint8_t id, std::size_t offset, std::span<const std::uint8_t> data);
    bool PasswordBlockValid(const std::uint8_t* block) const;
    // The clocks now and their setting (m_lock held).
    void StartClocks();
    std::uint32_t ClockMinutesLocked() const;
    std::array<std::uint16_t, 7> DateValuesLocked() const;
    void SetDateLocked(const std::array<std::uint16_t, 7>& values);
    std::vector<std::uint8_t> WeeklyTimerRecord();
    void BuildSettingRecords();
    // READ 0x87/4 and 0x83/0x10; false for other reads.
    bool ServiceChecksRead(std::uint8_t type, std::uint16_t qualifier, std::vector<std::uint8_t>& out) const;
    // SEND DIAGNOSTIC 0x0082 and its RECEIVE DIAGNOSTIC answer.
    Outcome LoopbackSend(std::span<const std::uint8_t> parameters);
    std::vector<std::uint8_t> LoopbackAnswer() const;
    std::vector<std::uint8_t> SelfTestReply() const;
    // The front sheet's lines placed for the model's camera A.
    std::shared_ptr<const optics::CSheet> FrontSheet(const optics::COpticalModel& model) const;
    struct TimedMove {
        std::int32_t from = 0;
        std::int32_t to = 0;
        std::uint64_t startMs = 0;
        std::uint32_t speed = 0;
        std::uint8_t endStatus = 0x30;
    };
    std::optional<TimedMove> m_move;
    // The paper keys (station_paper_keys.cpp): while the forward or the
    // backward key is held (SEND 0x85 press and release, or on family 11
    // the text commands "go forward", "go back", "go stop") the sheet moves
    // at kHeldPaperUnitsPerSecond, shown in status bytes 2-5.
    static constexpr std::int64_t kHeldPaperUnitsPerSecond = 2400;
    void PaperKeySend(std::uint16_t qualifier, std::span<const std::uint8_t> data);
    // -1 backward, 1 forward, 0 stop.
    void HoldPaper(int direction);
    std::optional<std::int32_t> HeldPaperPosition() const;
    struct HeldPaper {
        int direction = 0;
        std::int32_t from = 0;
        std::uint64_t startMs = 0;
    } m_heldPaper;
    std::uint32_t m_heldKeys = 0;
    // The panel's key and sensor words, and the sheet the paper keys move
    // past the entry and exit sensors during the sensor test.
    std::uint32_t m_panelKeys = 0;
    std::uint32_t m_panelSensors = 0;
    std::int32_t m_panelSheetFrom = 0;
    std::uint32_t PanelSensorWord() const;
    void PanelStatus(std::vector<std::uint8_t>& record) const;
    // False when the script refuses this read; else the 8 bytes in `out`.
    bool RealSensorRead(std::vector<std::uint8_t>& out);
    std::vector<std::optional<std::uint32_t>> m_realSensorScript;
    std::size_t m_realSensorReads = 0;
    struct Loopback {
        std::uint32_t speed = 0;
        std::uint32_t frames = 0;
        std::uint64_t startMs = 0;
    } m_loopback;
};

}  // namespace qlnemu
