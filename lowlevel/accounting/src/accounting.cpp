#include "accounting/accounting.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <mutex>
#include <strings.h>

#include "accounting/account_file.h"
#include "accounting/account_xml.h"
#include "accounting/accounting_module.h"
#include "accounting/internal_scanner.h"
#include "core/reservation_storage.h"
#include "core/trace_stream.h"
#include "lowlevel/settings/installed_product.h"
#include "platform/process.h"

namespace qln::lowlevel {

namespace {

constexpr int kNoScanner = -117;

// Answers every call as "no scanner" when the library plugged in no entries.
class CNoScannerEntries : public IInternalScannerEntries {
public:
  int OpenScanner(int) override { return kNoScanner; }
  int CloseScanner(int) override { return kNoScanner; }
  int Read(int, std::uint8_t*, int, int, int, int*) override { return kNoScanner; }
  int InquiryPage(int, std::uint8_t*, int, int) override { return kNoScanner; }
  int WriteBuffer(int, std::uint8_t*, int, int, int, int) override { return kNoScanner; }
  int Send(int, std::uint8_t*, int, int, int) override { return kNoScanner; }
  int GetLastAsc(int) override { return 0; }
};

struct AccountingState {
  std::mutex mutex;
  AccountingEnvironment env;
  bool oemRead = false;
  int oem = kOemNoAccounting;
  std::string clientName;  // empty: the program's file name
  std::unique_ptr<CAccountingModule> module = std::make_unique<CAccountingModule>();
};

AccountingState& State() {
  static AccountingState state;
  return state;
}

CAccountFile& AccountFile() {
  CAccountFile* file = State().env.accountFile;
  return file ? *file : ProcessAccountFile();
}

std::string ProgramName() {
  const std::string& name = State().env.programName;
  return name.empty() ? plat::ProgramFileName() : name;
}

std::string UserNameForRecord() {
  std::string user = State().env.userName.empty() ? plat::UserName() : State().env.userName;
  if (user.size() > kAccountUserNameLength) user.resize(kAccountUserNameLength);
  return TrimText(user);
}

std::string ModuleFolder() {
  const std::string& folder = State().env.moduleFolder;
  return folder.empty() ? AccountingLibraryFolder() : folder;
}

int OemValue() {
  AccountingState& s = State();
  if (s.oemRead) return s.oem;
  s.oemRead = true;
  const int value = s.env.oemType ? s.env.oemType() : GetInstalledProductInfo().oemType;
  if (!IsAccountingOemValue(value)) {
    s.oem = kOemNoAccounting;
    return -1;  // this call ends here
  }
  s.oem = value;
  return value;
}

std::uint16_t Big16(const std::uint8_t* p) { return static_cast<std::uint16_t>((p[0] << 8) | p[1]); }

std::uint32_t Big32(const std::uint8_t* p) {
  return (static_cast<std::uint32_t>(p[0]) << 24) | (static_cast<std::uint32_t>(p[1]) << 16) |
         (static_cast<std::uint32_t>(p[2]) << 8) | p[3];
}

std::uint32_t RoundedRatio(std::uint64_t numerator, std::uint64_t denominator) {
  if (denominator == 0) return 0;
  const std::uint64_t v = (numerator + denominator / 2) / denominator;
  return v > 0xFFFFFFFFu ? 0xFFFFFFFFu : static_cast<std::uint32_t>(v);
}

std::string ApplicationInfoOf(const AccountRecord& r) {
  return std::string(r.applicationInfo, ::strnlen(r.applicationInfo, sizeof r.applicationInfo));
}

}  // namespace

void SetAccountingEnvironment(AccountingEnvironment environment) {
  AccountingState& s = State();
  std::lock_guard<std::mutex> guard(s.mutex);
  s.env = std::move(environment);
}

void ResetAccountingStateForTesting() {
  AccountingState& s = State();
  std::lock_guard<std::mutex> guard(s.mutex);
  s.oemRead = false;
  s.oem = kOemNoAccounting;
  s.clientName.clear();
  s.module = std::make_unique<CAccountingModule>();
}

void SetAccountingClientName(const std::string& name) {
  AccountingState& s = State();
  std::lock_guard<std::mutex> guard(s.mutex);
  s.clientName = name;
}

CReservationStorage* AccountingStorage() {
  CReservationStorage* storage = State().env.storage;
  return storage ? storage : g_pReservationStorage;
}

AccountRecord* GetAccountRecord(int apiHandle) {
  CReservationStorage* storage = AccountingStorage();
  if (!storage) return nullptr;
  // The record area of the shared block is 4-byte aligned and holds exactly
  // these fields.
  return reinterpret_cast<AccountRecord*>(storage->GetAccountingRecord(apiHandle));
}

bool IsAccountingOemValue(int oemType) {
  // The brand numbers of the installed systems; any other value turns the
  // scan records off.
  switch (oemType) {
    case 0: case 1: case 2: case 3: case 4: case 5:
    case 10: case 11: case 20: case 30:
      return true;
    default:
      return false;
  }
}

void SetAccountInfo(int apiHandle, const std::uint8_t* window, std::size_t length) {
  AccountRecord* r = GetAccountRecord(apiHandle);
  if (!r) return;
  if (!window || length < kMinSetWindowLength) {
    TraceLine(2, " ERROR: SetAccountInfo, window data too short: ", static_cast<unsigned long>(length));
    return;
  }
  if (r->pending) TraceLine(2, " WARNING: SetAccountInfo, nAccount record was overwritten before submitted");
  r->applicationInfo[0] = '\0';
  r->pending = 1;
  r->armed = 0;
  r->xResolution = Big16(window + 10);
  r->yResolution = Big16(window + 12);
  const std::uint32_t width = Big32(window + 22);
  const std::uint8_t composition = window[33];
  r->colour = composition == 5 ? 1 : 0;
  r->lineArt = composition == 0 ? 1 : 0;
  r->linesRead = 0;
  const std::uint32_t bytes = RoundedRatio(static_cast<std::uint64_t>(r->xResolution) * width, 1200);
  r->bytesPerLine = r->colour ? static_cast<std::uint32_t>(std::min<std::uint64_t>(bytes * 3ull, 0xFFFFFFFFu)) : bytes;
}

void ArmAccountRecord(int apiHandle, bool armed) {
  if (AccountRecord* r = GetAccountRecord(apiHandle)) r->armed = armed ? 1 : 0;
}

std::uint32_t CountLinesInChunk(const AccountRecord& record, const std::uint8_t* data, std::size_t length) {
  if (!data || length == 0) return 0;
  if (!record.lineArt) {
    if (record.bytesPerLine == 0) return 0;
    return static_cast<std::uint32_t>(length / record.bytesPerLine);
  }
  // Bi-level data: every zero byte ends a line; two zeros in a row end the data.
  std::uint32_t lines = 0;
  bool previousZero = false;
  for (std::size_t i = 0; i < length; ++i) {
    if (data[i] != 0) {
      previousZero = false;
      continue;
    }
    if (previousZero) break;
    ++lines;
    previousZero = true;
  }
  return lines;
}

void CountAccountLines(int apiHandle, const std::uint8_t* data, std::size_t length) {
  AccountRecord* r = GetAccountRecord(apiHandle);
  if (!r) return;
  const std::uint64_t total = static_cast<std::uint64_t>(r->linesRead) + CountLinesInChunk(*r, data, length);
  r->linesRead = total > 0xFFFFFFFFu ? 0xFFFFFFFFu : static_cast<std::uint32_t>(total);
}

std::uint64_t GetAccountMegabytesRead(int apiHandle) {
  const AccountRecord* r = GetAccountRecord(apiHandle);
  if (!r) return 0;
  return (static_cast<std::uint64_t>(r->linesRead) * r->bytesPerLine) >> 20;
}

std::string BuildScanRecord(const ScanRecordValues& v) {
  char extra[64] = "";
  int used = 0;
  if (v.statisticsFailed) used = std::snprintf(extra, sizeof extra, "<error>%d</error>", v.statisticsResult);
  if (v.speed != 0 && used >= 0 && static_cast<std::size_t>(used) < sizeof extra)
    std::snprintf(extra + used, sizeof extra - static_cast<std::size_t>(used), "<speed>%d</speed>", v.speed);
  char head[256];
  std::snprintf(head, sizeof head, "<scan no='%u'><time>", v.scanNumber);
  std::string out = head;
  out += XmlEscape(v.time);
  char mid[96];
  std::snprintf(mid, sizeof mid, "</time><success>%d</success><user>", v.success);
  out += mid;
  out += XmlEscape(v.user);
  out += "</user><model>";
  out += XmlEscape(v.model);
  out += "</model><sn>";
  out += XmlEscape(v.serial);
  char sizes[256];
  std::snprintf(sizes, sizeof sizes,
                "</sn><length unit='1/1200\"'>%u</length><width unit='1/1200\"'>%u</width><dpi>%u</dpi>"
                "<color>%d</color><totallength unit='\"'>%u</totallength><client>",
                v.length, v.width, v.dpi, v.colour ? 1 : 0, v.totalLength);
  out += sizes;
  out += XmlEscape(v.client);
  out += "</client>";
  out += extra;
  out += v.applicationInfo;
  out += "</scan>";
  return out;
}

std::string BuildApplicationRecord(const std::string& name, const std::string& time, const std::string& user,
                                   const std::string& client, const std::string& fragment) {
  std::string out = "<log name='";
  out += XmlEscape(name);
  out += "'><time>";
  out += XmlEscape(time);
  out += "</time><user>";
  out += XmlEscape(user);
  out += "</user><client>";
  out += XmlEscape(client);
  out += "</client>";
  out += fragment;
  out += "</log>";
  return out;
}

bool SubmitAccountRecord(int apiHandle, int success, int speed) {
  AccountingState& s = State();
  if (OemValue() < 0 || s.oem == kOemNoAccounting) return false;
  AccountRecord* r = GetAccountRecord(apiHandle);
  if (!r) return false;
  CReservationStorage* storage = AccountingStorage();
  if (storage->GetAccountingRetention() == 0 && !s.module->Load(ModuleFolder())) {
    r->pending = 0;
    return false;
  }
  CAccountFile& file = AccountFile();
  file.DailyMaintenance();
  if (!r->pending) return false;

  bool written = false;
  const std::string program = ProgramName();
  const bool remoteServer = ::strcasecmp(program.c_str(), kRemoteScanServerProgram) == 0 ||
                            ::strcasecmp(program.c_str(), "SpanlarRemote") == 0;
  const bool dataProcessingOn = !s.env.dataProcessingOn || s.env.dataProcessingOn();
  // Only a scan whose SCAN command succeeded is booked.
  if (r->armed && (!remoteServer || dataProcessingOn)) {
    CNoScannerEntries none;
    IInternalScannerEntries& entries = s.env.scannerEntries ? *s.env.scannerEntries : none;
    CInternalScanner scanner(entries, apiHandle);
    std::uint8_t block[kCounterBlockSize] = {};
    const int rc = scanner.ReadCounterBlock(block);
    const bool statisticsRead =
        rc == 0 || (rc == kCheckCondition && block[0] > 15 && CInternalScanner::CounterAt(block, 1) != 0);
    char model[kModelLength + 1] = {};
    char serial[kSerialLength + 1] = {};
    scanner.ReadModelAndSerial(model, serial);

    ScanRecordValues v;
    v.scanNumber = statisticsRead ? CInternalScanner::CounterAt(block, kCounterBlockScanNumber) : 0;
    v.totalLength = statisticsRead ? CInternalScanner::CounterAt(block, kCounterBlockTotalLength) : 0;
    v.statisticsFailed = !statisticsRead;
    v.statisticsResult = rc;
    v.time = FormatAccountTime(AccountNow());
    v.success = success;
    v.user = UserNameForRecord();
    v.model = TrimText(model);
    v.serial = TrimText(serial);
    v.length = RoundedRatio(static_cast<std::uint64_t>(r->linesRead) * 1200, r->yResolution);
    v.width = RoundedRatio(static_cast<std::uint64_t>(r->bytesPerLine) * 1200, r->xResolution);
    if (r->colour) v.width /= 3;
    v.dpi = std::min(r->xResolution, r->yResolution);
    v.colour = r->colour != 0;
    {
      std::lock_guard<std::mutex> guard(s.mutex);
      v.client = s.clientName.empty() ? program : s.clientName;
    }
    v.speed = speed;
    v.applicationInfo = ApplicationInfoOf(*r);
    if (!IsWellFormedXmlContent(v.applicationInfo)) {
      TraceLine(2, " ERROR: SubmitAccountRecord, application information dropped: not valid XML");
      v.applicationInfo.clear();
    }
    const std::string record = BuildScanRecord(v);
    written = file.AddRecord(record);
    if (s.module->IsLoaded()) s.module->Pass(record);
    r->applicationInfo[0] = '\0';
    r->linesRead = 0;
  }
  r->pending = 0;
  r->armed = 0;
  return written;
}

int SetApplicationAccountInfo(int apiHandle, const char* xml) {
  AccountRecord* r = GetAccountRecord(apiHandle);
  if (!r) {
    TraceLine(2, " ERROR: SetApplicationAcccountInfo ptr is null");
    return kAccountingNoEntry;
  }
  if (!ValidXML(xml)) {
    TraceLine(2, " ERROR: SetApplicationAcccountInfo not valid XML");
    return kAccountingNotValidXml;
  }
  std::string text = xml ? std::string(xml) : std::string();
  if (text.size() > kApplicationInfoLength) {
    // A fragment cut short must still be well-formed, or it would break the
    // scan record it goes into.
    text.resize(kApplicationInfoLength);
    if (!IsWellFormedXmlContent(text)) {
      TraceLine(2, " ERROR: SetApplicationAcccountInfo not valid XML");
      return kAccountingNotValidXml;
    }
  }
  std::memcpy(r->applicationInfo, text.data(), text.size());
  r->applicationInfo[text.size()] = '\0';
  SetAccountingClientName(kInternalScannerClientName);
  return 0;
}

int LogApplicationAccountInfo(const char* name, const char* xml) {
  if (!ValidXML(xml)) {
    TraceLine(2, " ERROR: LogApplicationAccountInfo not valid XML");
    return kAccountingNotValidXml;
  }
  const std::string fragment = xml ? std::string(xml) : std::string();
  const std::string safeName = name ? std::string(name, ::strnlen(name, kMaxXmlTextLength)) : std::string();
  const std::string record =
      BuildApplicationRecord(safeName, FormatAccountTime(AccountNow()), UserNameForRecord(), ProgramName(), fragment);
  int result = 0;
  if (!AccountFile().AddRecord(record)) {
    TraceLine(2, " ERROR: LogApplicationAccountInfo AddRecord failed");
    result = kAccountingRecordNotWritten;
  }
  if (State().module->IsLoaded()) State().module->Pass(record);
  return result;
}

}  // namespace qln::lowlevel
