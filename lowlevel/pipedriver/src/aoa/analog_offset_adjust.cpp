/*
 * Adjusts the analog offsets of a scanner's cameras during a running scan until the mean of their
 * black reference pixels lies near a target. DoAdjustAnalogOffset prepares the device, reads
 * blocks of lines and passes them one by one to SubmitLine, a state machine that sums the black
 * pixels and calls Evaluate once enough lines are in. Evaluate moves the values in vAGO by single
 * steps and sends them with a new sequence number; summing resumes when that number turns up in
 * the line data. Init has to come first, since it supplies the scanner and the sizes. A local
 * Restore object puts device settings back afterwards.
 */
#include "lowlevel/pipedriver/analog_offset_adjust.h"
#include "lowlevel/pipedriver/big_endian.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstring>
#include <ctime>
#include <exception>
#include <filesystem>
#include <iomanip>
#include <sstream>

#include "imagefiles/TIFWriter.h"
#include "lowlevel/settings/data_folders.h"
#include "platform/folders.h"
#include "platform/profile_ini.h"

namespace qln::lowlevel::pipedriver {

namespace {

// Means within LIMIT of this value are accepted: with the default of 3, from 7 to 13 inclusive.
constexpr int kBlackTarget = 10;
constexpr int kSkipLines = 59;
// How many lines may follow new offsets before their sequence number has to show up in the data.
constexpr int kSequenceWaitLines = 100;

std::string ResultName(int rc) {
    if (rc == 0)
        return "OK";
    if (rc == kAoaUnableToAdjust)
        return "UNABLE_TO_ADJUST_BLACK_OFFSET";
    if (rc == kAoaMissingSequenceNr)
        return "MISSING_SEQUENCE_NR";
    return std::to_string(rc);
}

// Stream precision counts significant digits, so the digits before the point are counted first to
// get two decimals. 12.3456 has 2 of them, which gives precision 4 and "12.35". Below 1 the count
// is 0 and two significant digits are printed.
std::string FormatMean(float mean) {
    int digits = 0;
    for (double v = std::floor(mean); v >= 1.0; v /= 10.0)
        ++digits;
    std::ostringstream s;
    s << std::setprecision(digits + 2) << mean;
    return s.str();
}

}  // namespace

// Puts back what the run changed for its measurement, on every way out of the
// run (also when a step throws). Only settings that were changed are touched.
class CAnalogOffsetAdjust::Restore {
public:
    explicit Restore(CAnalogOffsetAdjust& a) : m_a(a) {}
    // After a normal finish Run was already called and m_done turns this into a no-op. Otherwise
    // the settings are put back here, and the flag stops Run from rethrowing, because an exception
    // leaving a destructor would end the program.
    ~Restore() {
        m_inDestructor = true;
        Run(0);
    }
    Restore(const Restore&) = delete;
    Restore& operator=(const Restore&) = delete;

    // Steps keep the first non-zero code. A step that throws does not keep
    // the later ones from running; the first exception is passed on once all
    // ran (not from the destructor, which runs while another one unwinds).
    int Run(int result) {
        if (m_done)
            return result;
        // Set before the steps, so the destructor does not repeat them when this call ends in the
        // rethrow below.
        m_done = true;
        std::exception_ptr thrown;
        auto keep = [&](auto&& step) {
            try {
                const int rc = step();
                if (result == 0 && rc != 0)
                    result = rc;
            } catch (...) {
                if (!thrown)
                    thrown = std::current_exception();
            }
        };
        if (stitchChanged) {
            keep([&] {
                uint8_t v[4];
                // The value read earlier is not sent back as it was: 0 is written as 8, any other
                // value as 4.
                WriteBe32(v, stitched == 0 ? 8 : 4);
                return m_a.Step("restore Stitched", m_a.m_scanner->Send(0xFF, 0, v, 4));
            });
        }
        if (addlistRead)
            keep([&] { return m_a.Step("restore addlist", m_a.m_scanner->WriteBuffer(1, 0xE1, 0, addlist, 2)); });
        if (gammaChanged)
            keep([&] { return m_a.Step("reset neutral gamma", m_a.m_scanner->Send(3, 0, nullptr, 0)); });
        if (m_a.m_inPicture) {
            // Cleared before the call, so a throwing EndImage does not leave the picture marked as
            // open.
            m_a.m_inPicture = false;
            keep([&] {
                // The picture is only a log: a failure to finish it is not the run's.
                static_cast<void>(m_a.TifWriter->EndImage(false));
                return 0;
            });
        }
        if (!tiffPath.empty()) {
            keep([&] {
                const int rc = m_a.WriteFilePath48BitTiff(tiffPath);
                // Logged but not passed on: failing to put the path back leaves the result of the
                // run as it is.
                if (rc != 0)
                    m_a.LogLine("reset 16 bit tif " + std::to_string(rc));
                return 0;
            });
        }
        if (thrown && !m_inDestructor)
            std::rethrow_exception(thrown);
        return result;
    }

    // The run sets each flag before it sends the request that makes the change, so a request that
    // fails or throws midway is still undone. New device changes should follow the same order.
    bool addlistRead = false;
    uint8_t addlist[2] = {0, 0};
    bool stitchChanged = false;
    uint32_t stitched = 1;
    bool gammaChanged = false;
    std::string tiffPath;

private:
    CAnalogOffsetAdjust& m_a;
    bool m_done = false;
    bool m_inDestructor = false;
};

CAnalogOffsetAdjust::CAnalogOffsetAdjust() : TifWriter(std::make_unique<CTIFWriter>()) {}

CAnalogOffsetAdjust::~CAnalogOffsetAdjust() { CloseLog(); }

// Stores the scanner pointer, through which all later calls go, so the scanner has to outlive the
// runs. vCameraBlack gets its size here, one entry per camera; its contents are filled in by each
// run.
void CAnalogOffsetAdjust::Init(IAnalogOffsetScanner* scanner, int handle, uint8_t windowSize, uint32_t scanWidth,
                               uint32_t nrCameras, uint32_t readSize, std::vector<uint16_t> resolutions,
                               std::string folder) {
    m_scanner = scanner;
    hScanner = handle;
    iWindowSize = windowSize;
    iScanWidth = scanWidth;
    iNrCameras = nrCameras;
    iReadSize = readSize;
    vResolutions = std::move(resolutions);
    vReadBuffer.assign(readSize, 0);
    vCameraBlack.assign(nrCameras, Black{});
    if (folder.empty())
        folder = qln::lowlevel::GetFixedPipralFolder().string();
    // File names are appended to sFolder directly, so it has to end in a slash unless it is empty.
    if (!folder.empty() && folder.back() != '/')
        folder += '/';
    sFolder = std::move(folder);
}

// Takes the return code of a device call that has already been made; text just labels the log
// line. Code 2 is not passed on but replaced by the detail code fetched from the scanner.
int CAnalogOffsetAdjust::Step(const char* text, int rc) {
    if (rc == 2 && m_scanner)
        rc = m_scanner->GetLastAsc();
    if (rc != 0)
        LogLine(std::string(text) + " " + std::to_string(rc));
    return rc;
}

// Does nothing while the log is closed, so callers need not test bLog. The flush after each line
// keeps the text on file if the run ends abruptly.
void CAnalogOffsetAdjust::LogLine(const std::string& text) {
    if (CsvFile.is_open()) {
        CsvFile << text << '\n';
        CsvFile.flush();
    }
}

// Tries the plain name, then _1 up to _9999; that last name is returned even if it is taken. An
// error inside exists() yields false, so such a name counts as free.
std::string CAnalogOffsetAdjust::FreeTiffPath() const {
    // A picture of an earlier run is kept: a new run takes the next free name.
    std::error_code ec;
    std::string path = sFolder + "AnalogOffsetAdjust.tif";
    for (int i = 1; std::filesystem::exists(path, ec) && i < 10000; ++i)
        path = sFolder + "AnalogOffsetAdjust_" + std::to_string(i) + ".tif";
    return path;
}

// Message layout: the number 18, the text length including its final NUL, the text, the NUL. That
// makes 4 + size + 1 bytes; for "a.tif" the length field holds 6 and the buffer 10 bytes. Failures
// are returned without being logged.
int CAnalogOffsetAdjust::WriteFilePath48BitTiff(const std::string& path) {
    std::vector<uint8_t> b(path.size() + 5, 0);
    WriteBe16(b.data(), 18);
    WriteBe16(b.data() + 2, static_cast<uint32_t>(path.size() + 1));
    std::memcpy(b.data() + 4, path.data(), path.size());
    int rc = m_scanner->WriteBuffer(1, 0xEB, 0, b.data(), static_cast<int>(b.size()));
    if (rc == 2)
        rc = m_scanner->GetLastAsc();
    return rc;
}

void CAnalogOffsetAdjust::CloseLog() {
    if (CsvFile.is_open())
        CsvFile.close();
    // clear() would keep the capacity, while swapping with an empty vector gives the memory back.
    // DoAdjustAnalogOffset allocates the buffer again at its start.
    std::vector<uint8_t>().swap(vReadBuffer);
}

// Sends the whole table, two bytes per value, followed by one byte with the sequence number. Three
// cameras have 48 values, so 97 bytes. Evaluate has to raise iSequenceNr before calling this, or
// SubmitLine could not tell new lines from old ones.
int CAnalogOffsetAdjust::SendAGO() {
    std::vector<uint8_t> b(vAGO.size() * 2 + 1);
    for (size_t i = 0; i < vAGO.size(); ++i)
        WriteBe16(&b[2 * i], vAGO[i]);
    b.back() = iSequenceNr;
    int rc = m_scanner->WriteBuffer(1, 0x38, 0, b.data(), static_cast<int>(b.size()));
    if (rc == 2)
        rc = m_scanner->GetLastAsc();
    if (rc != 0)
        LogLine("set AGO " + std::to_string(rc));
    return rc;
}

// Runs one complete adjustment and returns 0, one of the kAoa codes or a device code. The sequence
// is: read settings, open the log, change the device under the guard of Restore, scan until iState
// is 3 or something fails, restore, close the log.
int CAnalogOffsetAdjust::DoAdjustAnalogOffset(bool colour, uint16_t requestedDpi) {
    const auto started = std::chrono::steady_clock::now();
    if (m_scanner == nullptr || iNrCameras == 0 || iReadSize == 0 || vResolutions.empty())
        return kAoaUnableToAdjust;
    // Without a folder there are no settings: every key has its default.
    const std::string ini = sFolder.empty() ? std::string() : sFolder + "BlackAdjust.ini";
    bLog = plat::ini::GetInt("SETTINGS", "LOG_ANALOG_OFFSET_ADJUST", 0, ini) != 0;
    iSumLines = std::max(1, plat::ini::GetInt("SETTINGS", "SUM_LINES", 4, ini));
    iLimit = plat::ini::GetInt("SETTINGS", "LIMIT", 3, ini);
    vReadBuffer.assign(iReadSize, 0);

    const uint32_t C = iNrCameras;
    // The log can still be open if an earlier run was left by an exception, as that skips the
    // closing code at the end; writing then just continues.
    if (bLog && !CsvFile.is_open()) {
        const std::string csv = sFolder + "AnalogOffsetAdjust.csv";
        std::error_code ec;
        // Has to be tested before open(), which creates the file. Runs append to an existing log,
        // so the header is written for a new file alone.
        const bool existed = std::filesystem::exists(csv, ec);
        CsvFile.open(csv, std::ios::app);
        if (CsvFile.is_open() && !existed) {
            CsvFile << "date,time,dpi,temperature,nBoots,elapsed,line,";
            for (uint32_t c = 0; c < C; ++c)
                for (char k : std::string("RGB"))
                    for (const char* f : {"val", "off", "ok"})
                        CsvFile << c << k << f << ',';
            CsvFile << '\n';
        }
    }
    iNrColors = colour ? 3 : 1;
    iIterations = 0;
    m_evalResult = 0;

    int result = 0;
    {
        Restore restore(*this);
        auto body = [&]() -> int {
            int rc = Step("read addlist", m_scanner->ReadBuffer(1, 0xE1, 0, restore.addlist, 2));
            if (rc != 0)
                return rc;
            restore.addlistRead = true;
            const uint8_t off[2] = {0, 0};
            if ((rc = Step("disable addlist", m_scanner->WriteBuffer(1, 0xE1, 0, off, 2))) != 0)
                return rc;

            std::vector<uint8_t> tif(500, 0);
            tif[1] = 0x12;
            if ((rc = Step("read 16 bit tif", m_scanner->ReadBuffer(1, 0xEB, 0, tif.data(), 4))) != 0)
                return rc;
            const uint32_t len = ReadBe16(&tif[2]);
            if (len > 1) {
                const char* text = reinterpret_cast<const char*>(&tif[4]);
                const std::string kept(text, strnlen(text, std::min<size_t>(259, tif.size() - 5)));
                const uint8_t clear[5] = {0, 0x12, 0, 1, 0};
                restore.tiffPath = kept;
                if ((rc = Step("clear 16 bit tif", m_scanner->WriteBuffer(1, 0xEB, 0, clear, 5))) != 0)
                    return rc;
            }

            uint8_t v[4];
            WriteBe32(v, 8);
            int got = 0;
            if ((rc = Step("read stitched", m_scanner->Read(0xFF, 0, v, 4, got))) != 0)
                return rc;
            restore.stitched = ReadBe32(v);
            WriteBe32(v, 8);
            restore.stitchChanged = true;
            if ((rc = Step("set unstitched", m_scanner->Send(0xFF, 0, v, 4))) != 0)
                return rc;

            uint8_t dpi[2] = {0, 0};
            if ((rc = Step("read dpi", m_scanner->ReadBuffer(1, 0xE0, 0, dpi, 2))) != 0)
                return rc;
            // A reading that is 0 or negative as a signed 16 bit number is no usable resolution.
            // The first entry not below the requested one is taken instead, or the last entry if
            // none is: with 300, 600, 1200 a request for 500 gives 600 and one for 2400 gives
            // 1200.
            iDpi = static_cast<uint16_t>(ReadBe16(dpi));
            if (static_cast<int16_t>(iDpi) <= 0) {
                iDpi = vResolutions.back();
                for (uint16_t r : vResolutions)
                    if (r >= requestedDpi) {
                        iDpi = r;
                        break;
                    }
            }

            // Gray sample runs are iDpi / 600 pixels wide: below 600 dpi there is nothing to measure.
            if (!colour && iDpi < 600) {
                LogLine("read dpi " + std::to_string(iDpi));
                return kAoaUnableToAdjust;
            }

            bFirstCsvLine = true;
            if (CsvFile.is_open()) {
                uint8_t temperature = 0;
                std::vector<uint8_t> stats(89, 0);
                if ((rc = Step("temperature", m_scanner->Read(0x87, 4, &temperature, 1, got))) != 0)
                    return rc;
                if ((rc = Step("statistics", m_scanner->Read(0x82, 0, stats.data(), 89, got))) != 0)
                    return rc;
                const std::time_t now = std::time(nullptr);
                std::tm tm{};
                localtime_r(&now, &tm);
                char date[32];
                std::strftime(date, sizeof date, "%m/%d/%y,%H:%M:%S", &tm);
                // Fills the first six columns, leaving "elapsed" empty, and does not end the line:
                // the first row from Evaluate continues it.
                CsvFile << date << ',' << requestedDpi << ':' << iDpi << ',' << int{temperature} << ','
                        << ReadBe32(&stats[85]) << ",,";
            }

            // Colour needs one sum per camera and colour; gray needs two per camera, for the
            // alternating pixel runs told apart in SubmitLine.
            vSums.assign(C * (colour ? 3 : 2), Sum{});

            std::vector<uint8_t> black(2 + 4 * C, 0);
            black[1] = 6;
            if ((rc = Step("read black pos",
                           m_scanner->ReadBuffer(1, 0xEB, 0, black.data(), static_cast<int>(black.size())))) != 0)
                return rc;
            // Each camera's pixels follow those of the cameras before it, so its start is the sum
            // of their widths, counted in pixels and not in bytes. The number of black pixels is
            // the second 16 bit value of its four byte record.
            int32_t start = 0;
            for (uint32_t c = 0; c < C; ++c) {
                vCameraBlack[c].count = static_cast<uint16_t>(ReadBe16(&black[2 + 4 * c + 2]));
                vCameraBlack[c].start = start;
                start += std::max(0, m_scanner->CameraRealPixels(iDpi, static_cast<int>(c)));
            }

            restore.gammaChanged = true;
            if ((rc = Step("set neutral gamma", m_scanner->Send(3, 0, nullptr, 1))) != 0)
                return rc;

            // At least 78 bytes, so the fixed positions up to w[77] exist even for a smaller
            // window size. Just iWindowSize bytes are sent.
            std::vector<uint8_t> w(std::max<size_t>(iWindowSize, 78), 0);
            w[7] = static_cast<uint8_t>(iWindowSize - 8);
            WriteBe16(&w[10], iDpi);
            WriteBe16(&w[12], iDpi);
            WriteBe32(&w[22], iScanWidth);
            w[33] = colour ? 5 : 2;
            w[34] = static_cast<uint8_t>((colour ? 24 : 8) * (iDpi == 1200 ? 2 : 1));
            WriteBe32(&w[52], 1);
            w[60] = 4;
            w[68] = 0xFF;
            w[71] = 1;
            w[77] = 100;
            if ((rc = Step("set window", m_scanner->SetWindow(w.data(), iWindowSize))) != 0)
                return rc;

            iState = 0;
            const uint8_t list = 0xE0;
            if ((rc = Step("scanScan", m_scanner->Scan(&list, 1))) != 0)
                return rc;
            std::vector<uint8_t> pixels(2 * C, 0);
            if ((rc = Step("read pixels", m_scanner->Read(0xFF, 2, pixels.data(), static_cast<int>(2 * C), got))) != 0)
                return rc;
            iBytesPerLine = 0;
            for (uint32_t c = 0; c < C; ++c)
                iBytesPerLine += ReadBe16(&pixels[2 * c]);
            // The line length is a divisor in the read loop below, so it must not be zero there.
            if (iBytesPerLine == 0) {
                LogLine("read pixels 0");
                return kAoaUnableToAdjust;
            }
            if (bLog) {
                sTiffPath = FreeTiffPath();
                TifWriter->SetFileName(std::string_view(sTiffPath));
                rc = static_cast<int>(TifWriter->BeginImage(colour ? 2 : 1,
                                                            static_cast<int>(iBytesPerLine / iNrColors), 0, iDpi,
                                                            nullptr, 0));
                if (rc != 0)
                    return rc;
                // Set after BeginImage has succeeded, so Restore ends a picture only if one was
                // begun.
                m_inPicture = true;
            }
            std::vector<uint8_t> ago(32 * C, 0);
            if ((rc = Step("read AGO", m_scanner->ReadBuffer(1, 0x38, 0, ago.data(), static_cast<int>(ago.size())))) !=
                0)
                return rc;
            // Sixteen values per camera. The complete table is kept because SendAGO writes it back
            // as a whole, including values that Evaluate does not touch.
            vAGO.assign(16 * C, 0);
            for (size_t i = 0; i < vAGO.size(); ++i)
                vAGO[i] = static_cast<uint16_t>(ReadBe16(&ago[2 * i]));

            iSequenceNr = 0;
            iLine = 0;
            int loop = 0;
            while (iState != 3 && loop == 0) {
                got = 0;
                rc = Step("scanRead", m_scanner->Read(0, 0, vReadBuffer.data(), static_cast<int>(iReadSize), got));
                if (rc != 0) {
                    loop = rc;
                    break;
                }
                // The byte count is clamped to the range from 0 to the buffer size before it is
                // used. Bytes after the last whole line of a block are dropped.
                const uint32_t lines = std::min<uint32_t>(static_cast<uint32_t>(std::max(got, 0)), iReadSize) /
                                       iBytesPerLine;
                for (uint32_t l = 0; l < lines && iState != 3; ++l) {
                    rc = SubmitLine(&vReadBuffer[l * iBytesPerLine]);
                    if (rc != 0) {
                        loop = rc;
                        break;
                    }
                }
            }
            // The stop is sent after a failed read or line as well; the failure that ended the
            // loop then takes precedence over the result of the stop.
            rc = Step("scanSend stop", m_scanner->Send(0x80, 1, nullptr, 0));
            return loop != 0 ? loop : rc;
        };
        // A thrown int is taken as a result code. Other exceptions leave the block, and the
        // destructor of Restore then does the cleanup.
        try {
            result = body();
        } catch (int code) {
            result = code;
        }
        // Called explicitly so that a failed restoring step can still turn a good result into an
        // error; the destructor could not report it.
        result = restore.Run(result);
    }
    if (CsvFile.is_open()) {
        const auto ms =
            std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - started).count();
        CsvFile << "end," << ResultName(result) << ",iterations," << (int{iSequenceNr} + 1) << ",,," << ms << '\n';
        CsvFile.close();
    }
    return result;
}

// Handles one line according to iState: 0 skips the start of the scan, 1 sums, 2 waits for the
// sequence number, 3 is finished. A non-zero return ends the run. Each path has to advance iLine
// exactly once, since all waiting and summing is measured in lines.
int CAnalogOffsetAdjust::SubmitLine(const uint8_t* line) {
    if (bLog && m_inPicture) {
        uint8_t* dst = TifWriter->GetLineBuffer();
        int rc = dst ? 0 : -1;
        if (dst) {
            std::memcpy(dst, line, iBytesPerLine);
            rc = static_cast<int>(TifWriter->PutLine());
        }
        if (rc != 0) {
            LogLine("SubmitLine error" + std::to_string(iLine));
            ++iLine;
            return rc;
        }
    }
    switch (iState) {
    case 0:
        if (iLine >= kSkipLines) {
            iStartLine = iLine;
            iState = 1;
        }
        ++iLine;
        return 0;
    case 2: {
        if (iLine > iLastSetLine + kSequenceWaitLines) {
            LogLine("cant find sequenceNr");
            ++iLine;
            return kAoaMissingSequenceNr;
        }
        // Byte position of the sequence number in the line: 169 for colour and 57 for gray at 1200
        // dpi, 84 and 28 at other resolutions.
        const uint32_t p = iDpi == 1200 ? static_cast<uint32_t>(iNrColors * 56 + 1)
                                        : static_cast<uint32_t>(iNrColors * 28);
        if (p >= iBytesPerLine || line[p] != iSequenceNr) {
            ++iLine;
            return 0;
        }
        iState = 1;
        // The line carrying the number was already made with the new offsets, so it is summed too.
        // Setting the start one line back makes it the first of iSumLines lines.
        iStartLine = iLine - 1;
        break;
    }
    case 3:
        ++iLine;
        return 0;
    default:
        break;
    }

    // Sum the black reference pixels; positions outside the line are not read.
    for (uint32_t c = 0; c < iNrCameras; ++c) {
        const int64_t s = vCameraBlack[c].start;
        const int n = vCameraBlack[c].count;
        if (iNrColors == 3) {
            for (int k = 0; k < 3; ++k) {
                Sum& a = vSums[3 * c + k];
                for (int i = 0; i < n; ++i) {
                    // Colour samples are interleaved, three bytes per pixel: pixel 2 of a camera
                    // starting at pixel 100 has its second colour at byte 307.
                    const int64_t pos = (s + i) * 3 + k;
                    if (pos < 0 || pos >= static_cast<int64_t>(iBytesPerLine))
                        continue;
                    a.sum += line[pos];
                    ++a.n;
                }
            }
        } else {
            // Gray pixels go to two groups in alternating runs of q pixels. At 1200 dpi q is 2, so
            // group 0 gets pixels 0, 1, 4, 5 and group 1 gets 2, 3, 6, 7.
            const int q = iDpi / 600;
            for (int g = 0; q > 0 && g < 2; ++g) {
                Sum& a = vSums[2 * c + g];
                for (int run = g * q; run < n; run += 2 * q)
                    for (int j = 0; j < q && run + j < n; ++j) {
                        const int64_t pos = s + run + j;
                        if (pos < 0 || pos >= static_cast<int64_t>(iBytesPerLine))
                            continue;
                        a.sum += line[pos];
                        ++a.n;
                    }
            }
        }
    }
    if (iStartLine + iSumLines <= iLine) {
        Evaluate();
        return m_evalResult;
    }
    ++iLine;
    return 0;
}

// Turns the sums into means, steps the offsets and chooses the next state: 3 if nothing moved, 2
// after new offsets were sent. Errors are handed to SubmitLine through m_evalResult.
void CAnalogOffsetAdjust::Evaluate() {
    m_evalResult = 0;
    std::ostringstream csv;
    // Six empty fields stand in for the date to elapsed columns, which are filled in the first row
    // alone.
    if (!bFirstCsvLine)
        csv << ",,,,,,";
    bFirstCsvLine = false;
    csv << iLine << ',';
    bool change = false;
    const uint32_t per = iNrColors == 3 ? 3 : 2;
    const size_t total = static_cast<size_t>(iNrCameras) * per;
    // Moves an offset by one towards the target and tells whether it moved. With a limit of 3, a
    // mean of 6.5 raises it, 14 lowers it and 7 or 13 leaves it. An offset already at 255 or 0 is
    // held there and counts as not moved.
    auto step = [&](uint16_t& off, float mean) {
        if (mean < static_cast<float>(kBlackTarget - iLimit) && off < 255) {
            ++off;
            return true;
        }
        if (mean > static_cast<float>(kBlackTarget + iLimit) && off > 0) {
            --off;
            return true;
        }
        return false;
    };
    for (uint32_t c = 0; c < iNrCameras; ++c)
        for (uint32_t v = 0; v < per; ++v) {
            Sum& a = vSums[per * c + v];
            // Without counted pixels the mean is 0, which also avoids a division by zero. The sum
            // is cleared right after, so the next round starts fresh.
            const float mean = a.n ? static_cast<float>(a.sum) / static_cast<float>(a.n) : 0.0f;
            a = Sum{};
            // Colour uses the first 12 values per camera, gray the block behind those of all
            // cameras. Camera 1, colour 2 gives 20, with its second offset at 22; for gray with
            // three cameras, camera 1, group 1 gives 36 + 4 + 2 = 42.
            const size_t first = iNrColors == 3 ? 12 * c + 4 * v : 12 * iNrCameras + 4 * c + 2 * v;
            if (first >= vAGO.size())
                continue;
            // Stepped before the flags are combined: written as change || step(...), the step
            // would be skipped once any earlier offset had moved.
            const bool moved = step(vAGO[first], mean);
            change = change || moved;
            // The second offset of the colour takes the same step by the same rule.
            if (iNrColors == 3 && first + 2 < vAGO.size() && step(vAGO[first + 2], mean))
                change = true;
            // The star marks a first offset that stayed where it was; the second colour offset
            // does not affect it.
            csv << FormatMean(mean) << ',' << vAGO[first] << ',' << (moved ? "" : "*");
            csv << ((per * c + v + 1 < total) ? "," : "\n");
        }
    if (CsvFile.is_open()) {
        CsvFile << csv.str();
        CsvFile.flush();
    }
    if (!change) {
        ++iLine;
        iState = 3;
        return;
    }
    // Checked after the new values are computed but before they are sent, so at most
    // kAoaMaxIterations sets reach the scanner.
    if (iIterations >= kAoaMaxIterations) {
        LogLine("too many iterations");
        ++iLine;
        m_evalResult = kAoaUnableToAdjust;
        return;
    }
    ++iIterations;
    // Raised before SendAGO, which puts it into the message; SubmitLine then looks for this same
    // value in the lines.
    ++iSequenceNr;
    const int rc = SendAGO();
    if (rc != 0) {
        LogLine("fail to set offsets!!");
        ++iLine;
        m_evalResult = rc;
        return;
    }
    // Start of the waiting period checked in state 2. Lines arriving before the new number shows
    // up are not summed, so they cannot distort the next mean.
    iLastSetLine = iLine;
    ++iLine;
    iState = 2;
}

}  // namespace qln::lowlevel::pipedriver
