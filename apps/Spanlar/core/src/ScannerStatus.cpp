// The status side of a scanner device: the status record and its derived
// properties, the pending one-touch key, the one-touch owner, the error list
// in both of its formats, and the texts of the mode and original state.
#include <algorithm>
#include <cstring>
#include <mutex>
#include <utility>

#include "binding/ScanFwd.h"
#include "operator/OperatorPrompt.h"
#include "platform/clock.h"
#include "spanlar/AppMessages.h"
#include "spanlar/ScannerDevice.h"

namespace qln::spanlar {

namespace {

constexpr int kStatusDataType = 0x80;
constexpr int kOwnerDataType = 0x88;
constexpr int kOwnerRecordSize = 64;
constexpr int kStringUnknownError = 2000;
constexpr uint32_t kEFail = 0x80004005u;
// Keyboard switch modes whose keys the application leaves to the scanner.
constexpr char kForeignKeyboards[] = "Nh1ijk";
// Big-endian fields of the status reply: (offset, width).
constexpr std::pair<std::size_t, std::size_t> kBigEndianFields[] = {
    {2, 4}, {9, 4}, {13, 4}, {17, 4}, {21, 4}, {56, 4}, {60, 4}, {64, 4}, {68, 2}};

uint32_t Be32(std::span<const uint8_t> d, std::size_t at) {
    return (uint32_t{d[at]} << 24) | (uint32_t{d[at + 1]} << 16) | (uint32_t{d[at + 2]} << 8) | uint32_t{d[at + 3]};
}
uint16_t Be16(std::span<const uint8_t> d, std::size_t at) {
    return static_cast<uint16_t>((d[at] << 8) | d[at + 1]);
}

// A text from the library's 1024-byte answer, or empty when it has none.
std::string LibraryText(uint32_t result, const char* buffer, std::size_t size) {
    if (result != 0)
        return {};
    return std::string(buffer, strnlen(buffer, size));
}

std::string UnknownErrorText() {
    std::string text = AppString(kStringUnknownError);
    return text.empty() ? std::string("Unknown error") : text;
}

std::string Trimmed(std::string text, bool front) {
    while (!text.empty() && (text.back() == ' ' || text.back() == 0))
        text.pop_back();
    if (front) {
        const std::size_t first = text.find_first_not_of(' ');
        text.erase(0, first == std::string::npos ? text.size() : first);
    }
    return text;
}

// The status texts: built once, looked up by the mode or state byte.
struct StatusTexts {
    std::vector<std::pair<int, std::string>> modes;
    std::vector<std::pair<int, std::string>> originals;
    std::string modeUndefined, originalUndefined;
};

std::string LoadStatusString(int id, const char* failure) {
    if (const std::string* text = FindAppString(id))
        return *text;
    op::Prompt prompt;
    prompt.caption = "Error message";
    prompt.text = failure;
    prompt.icon = op::Icon::Error;
    op::Ask(prompt);
    return "Default string";
}

const StatusTexts& Texts() {
    static const StatusTexts texts = [] {
        static constexpr std::pair<int, int> kModes[] = {{1, 57665}, {2, 57666}, {3, 57667}, {4, 57668},
                                                         {5, 57669}, {6, 57670}, {7, 57671}, {8, 57672},
                                                         {9, 57673}, {10, 57691}, {11, 57791}};
        static constexpr std::pair<int, int> kOriginals[] = {
            {0, 57675},  {16, 57676}, {17, 57677}, {18, 57678}, {19, 57679}, {20, 57790}, {32, 57680}, {33, 57681},
            {34, 57682}, {35, 57683}, {36, 57684}, {37, 57685}, {48, 57686}, {49, 57687}, {255, 57689}};
        constexpr char kModeFailure[] = "Error Loading Scanner Mode String";
        constexpr char kOriginalFailure[] = "Error Loading Original String";
        StatusTexts t;
        for (auto [mode, id] : kModes)
            t.modes.emplace_back(mode, LoadStatusString(id, kModeFailure));
        for (auto [state, id] : kOriginals)
            t.originals.emplace_back(state, LoadStatusString(id, kOriginalFailure));
        t.modeUndefined = LoadStatusString(57674, kModeFailure);
        t.originalUndefined = LoadStatusString(57688, kOriginalFailure);
        return t;
    }();
    return texts;
}

const std::string& Lookup(const std::vector<std::pair<int, std::string>>& table, int key,
                          const std::string& fallback) {
    for (const auto& [k, text] : table)
        if (k == key)
            return text;
    return fallback;
}

}  // namespace

uint32_t ScannerStatusRecord::Field32(std::size_t at) const {
    uint32_t v = 0;
    std::memcpy(&v, bytes.data() + at, sizeof v);
    return v;
}

uint16_t ScannerStatusRecord::Field16(std::size_t at) const {
    uint16_t v = 0;
    std::memcpy(&v, bytes.data() + at, sizeof v);
    return v;
}

ScannerStatusRecord ScannerStatusRecord::FromReply(std::span<const uint8_t> reply) {
    ScannerStatusRecord r;
    std::memcpy(r.bytes.data(), reply.data(), std::min(reply.size(), kSize));
    const std::span<const uint8_t> raw(r.bytes);
    std::array<uint8_t, kSize> converted = r.bytes;
    for (auto [at, width] : kBigEndianFields) {
        if (width == 4) {
            const uint32_t v = Be32(raw, at);
            std::memcpy(converted.data() + at, &v, 4);
        } else {
            const uint16_t v = Be16(raw, at);
            std::memcpy(converted.data() + at, &v, 2);
        }
    }
    r.bytes = converted;
    return r;
}

void InitStatusTextTables() { (void)Texts(); }

std::string ScannerModeText(const ScannerStatusRecord& status) {
    const StatusTexts& t = Texts();
    return Lookup(t.modes, status.ScannerMode(), t.modeUndefined);
}

std::string OriginalStateText(const ScannerStatusRecord& status) {
    const StatusTexts& t = Texts();
    return Lookup(t.originals, status.OriginalState(), t.originalUndefined);
}

namespace errorlist {

int NewerListReadLength(std::span<const uint8_t> data) {
    if (data.size() < 4)
        return 0;
    const uint64_t needed = uint64_t{Be32(data, 0)} + 4;
    return static_cast<int>(std::min<uint64_t>(needed, kNewerMaxRead));
}

namespace {

// Each entry of a newer list as (result, text); the text lives only during the call.
template <class Visit>
void WalkNewer(std::span<const uint8_t> data, Visit&& visit) {
    if (data.size() < 4)
        return;
    // A total beyond the bytes delivered is cut to them.
    const std::size_t end = static_cast<std::size_t>(std::min<uint64_t>(uint64_t{Be32(data, 0)} + 4, data.size()));
    std::size_t at = 4;
    while (end - at > 3) {
        const uint16_t code = Be16(data, at);
        std::size_t textLength = Be16(data, at + 2);
        at += 4;
        if (textLength > end - at)
            textLength = 0;
        const char* own = reinterpret_cast<const char*>(data.data() + at);
        std::string entryText(own, strnlen(own, textLength));
        at += textLength;
        uint32_t result = ScanFwd_DiagnosticsErrorCode2QlnResult(code);
        // Only the ends are cleared: the text is read up to its zero byte or the size.
        char buffer[1024 + 1];
        buffer[0] = 0;
        buffer[1024] = 0;
        std::string_view text;
        if (result != 0 && ScanFwd_GetErrorMessageFromQlnResult(result, buffer, 1024, 1) == 0)
            text = std::string_view(buffer, strnlen(buffer, 1024));
        std::string unknown;
        if (text.empty()) {
            if (!entryText.empty()) {
                text = entryText;
            } else {
                unknown = UnknownErrorText();
                text = unknown;
            }
        }
        if (result == 0)
            result = kUnknownCodeBase + code;
        visit(result, text);
    }
}

}  // namespace

SpanlarErrList ParseNewer(std::span<const uint8_t> data) {
    SpanlarErrList list;
    WalkNewer(data, [&](uint32_t result, std::string_view text) {
        list.push_back(std::make_unique<CSpanlarErrObject>(std::string(text), result));
    });
    return list;
}

bool OlderHeaderValid(std::span<const uint8_t> header, int* length) {
    if (header.size() < 4)
        return false;
    const int n = Be16(header, 2);
    if (n % kOlderEntrySize != 0)
        return false;
    if (length)
        *length = n;
    return true;
}

SpanlarErrList ParseOlder(std::span<const uint8_t> data, int length) {
    SpanlarErrList list;
    const std::size_t end = std::min<std::size_t>(data.size(), 4 + static_cast<std::size_t>(std::max(length, 0)));
    for (std::size_t at = 4; at + kOlderEntrySize <= end; at += kOlderEntrySize) {
        const uint16_t code = Be16(data, at);
        const uint32_t result = ScanFwd_DiagnosticsErrorCode2QlnResult(code);
        char buffer[256 + 1] = {};
        std::string text = LibraryText(ScanFwd_GetDiagnosticsErrorMessage(code, buffer, 256), buffer, 256);
        if (text.empty()) {
            // The entry's own text: the rest of its 64 bytes, zero-ended or not.
            const char* own = reinterpret_cast<const char*>(data.data() + at + 2);
            text.assign(own, strnlen(own, kOlderTextMax));
        }
        list.push_back(std::make_unique<CSpanlarErrObject>(std::move(text), result));
    }
    return list;
}

}  // namespace errorlist

int CScannerDevice::UpdateStatus(bool force) {
    // The properties a read needs, under one lock: the reader polls every
    // device twice a second.
    int generation, energySaver, length, connection, keyboard, transferSupport;
    int keys[4];
    {
        std::lock_guard props(m_propertyLock);
        generation = m_properties.Number(naGeneration.Id());
        energySaver = m_properties.Number(naEnergiSaverTimer.Id());
        length = m_properties.Number(naScannerStatusSize.Id());
        connection = m_properties.Number(naConnectionType.Id());
        keyboard = m_properties.Number(naKeyboardSwitch.Id()) & 0xFF;
        transferSupport = m_properties.Number(naDataTransferSupport.Id());
        for (int i = 0; i < 4; ++i)
            keys[i] = m_properties.Number(kApplicationKeys[i]->Id());
    }
    {
        std::lock_guard lock(m_statusLock);
        if (energySaver != 0) {
            // Only the sleep rule needs the time of the last read.
            const uint64_t now = plat::CurrentClock().NowMs();
            if (!force && m_statusReadOnce && now - m_lastStatusReadMs < kSleepReadIntervalMs &&
                m_status.ScannerMode() == kModeSleep)
                return m_statusResult;
            m_lastStatusReadMs = now;
            m_statusReadOnce = true;
        } else {
            // Without a timer no time is kept: should one appear, its first
            // read is not skipped.
            m_statusReadOnce = false;
        }
    }
    auto finish = [this](int result) {
        std::lock_guard lock(m_statusLock);
        m_statusResult = result;
        return result;
    };
    if (generation < 5)
        return finish(static_cast<int>(kEFail));
    if (const int blocked = m_lastError.load(); blocked == kLockFailed || blocked == kUnlockFailed)
        return finish(blocked);
    if (const int busy = BusyWait(); busy != 0)
        return finish(busy);

    if (length <= 0 || length > kRawStatusSize)
        length = kRawStatusSize;
    std::array<uint8_t, kRawStatusSize> reply{};
    int received = 0;
    const int result = ReadData(reply.data(), length, kStatusDataType, 0, &received, false);
    if (result != 0 || received < length) {
        {
            std::lock_guard lock(m_statusLock);
            m_rawStatus = reply;
            m_statusResult = result;
        }
        std::lock_guard lock(m_propertyLock);
        m_properties.SetNumber(naFreeScannerConnections, 255);
        return result;
    }

    const bool network = connection == kConnectionNetwork;
    const bool readOwner = (transferSupport & 0x18) == 0x18;
    {
        std::lock_guard lock(m_statusLock);
        m_rawStatus = reply;
        m_statusResult = result;
        if (reply[0] == kModeSleep) {
            m_status.bytes[0] = kModeSleep;
            m_statusResult = 0;
            return 0;
        }
        m_status = ScannerStatusRecord::FromReply(std::span<const uint8_t>(reply.data(), static_cast<std::size_t>(length)));
        std::lock_guard props(m_propertyLock);
        m_properties.SetNumber(naOutOffBoxTimeoutTimer, static_cast<int>(m_status.OutOfBoxTimer()));
        if (network && m_status.FormatVersion() >= 0x46)
            m_properties.SetNumber(naFreeScannerConnections, m_status.FreeConnections());
        if (generation > 5 && m_pendingKey == 0) {
            const uint8_t flags = m_status.KeyFlags();
            for (int bit = 0; bit < 4; ++bit) {
                if ((flags & (1u << bit)) == 0)
                    continue;
                int key = keys[bit];
                if (keyboard != 0 && std::strchr(kForeignKeyboards, keyboard) != nullptr)
                    key = 0;
                if (key == 33)
                    key = 35;
                else if (key == 35)
                    key = 33;
                m_pendingKey = key;
                break;
            }
        }
    }
    if (readOwner) {
        uint8_t owner[kOwnerRecordSize] = {};
        int ownerReceived = 0;
        const int ownerResult = ReadData(owner, kOwnerRecordSize, kOwnerDataType, 0, &ownerReceived, true);
        std::lock_guard props(m_propertyLock);
        if (ownerResult == 0) {
            m_properties.SetText(saVedEruruOwner,
                                 Trimmed(std::string(reinterpret_cast<const char*>(owner + 1), 13), false));
            m_properties.SetNumber(naVedEruruMac1, static_cast<int>(uint32_t{owner[24]} | (uint32_t{owner[25]} << 8) |
                                                                    (uint32_t{owner[26]} << 16) |
                                                                    (uint32_t{owner[27]} << 24)));
            m_properties.SetNumber(naVedEruruMac2, owner[28] | (owner[29] << 8));
            m_properties.SetText(saVedEruruSince,
                                 Trimmed(std::string(reinterpret_cast<const char*>(owner + 30), 32), true));
        } else {
            m_properties.SetText(saVedEruruOwner, "?");
            m_properties.SetText(saVedEruruSince, "?");
            m_properties.SetNumber(naVedEruruMac1, 0);
            m_properties.SetNumber(naVedEruruMac2, 0);
        }
    }
    return finish(result);
}

void CScannerDevice::SetNumericProperty(const CXStringEnum& name, int value) {
    std::lock_guard lock(m_propertyLock);
    m_properties.SetNumber(name.Id(), value);
}

void CScannerDevice::SetTextProperty(const CXStringEnum& name, std::string text) {
    std::lock_guard lock(m_propertyLock);
    m_properties.SetText(name.Id(), std::move(text));
}

void CScannerDevice::SetLastStatus(const ScannerStatusRecord& status, int result) {
    std::lock_guard lock(m_statusLock);
    m_status = status;
    m_statusResult = result;
}

int CScannerDevice::GetStatus(ScannerStatusRecord* status) const {
    std::lock_guard lock(m_statusLock);
    if (status)
        *status = m_status;
    const int blocked = m_lastError.load();
    if (blocked == kLockFailed || blocked == kUnlockFailed)
        return blocked;
    return m_statusResult;
}

int CScannerDevice::TakePendingKey() {
    std::lock_guard lock(m_statusLock);
    return std::exchange(m_pendingKey, 0);
}

int CScannerDevice::PendingKey() const {
    std::lock_guard lock(m_statusLock);
    return m_pendingKey;
}

bool CScannerDevice::HasShortSleepKeyboard() const {
    const int keyboard = GetNumericProperty(naKeyboardSwitch) & 0xFF;
    return keyboard != 0 && std::strchr(kForeignKeyboards, keyboard) != nullptr;
}

// A failed read that is not a CHECK CONDITION: with a sense word the list
// becomes that one entry, else the old list stays.
int CScannerDevice::ErrorListFailure(int result, int sense) {
    if (sense != 0) {
        char buffer[1024 + 1] = {};
        std::string text = LibraryText(ScanFwd_GetErrorMessage(sense, buffer, 1024), buffer, 1024);
        SpanlarErrList list;
        list.push_back(std::make_unique<CSpanlarErrObject>(text.empty() ? UnknownErrorText() : std::move(text),
                                                           ScanFwd_AscAscq2QlnResult(sense)));
        std::lock_guard lock(m_statusLock);
        m_errors = std::move(list);
        m_errorsFromParse = false;
        m_errorListResult = result;
        return result;
    }
    std::lock_guard lock(m_statusLock);
    m_errorListResult = result;
    return result;
}

// The list rarely changes between two polls: its entries (after the same
// library calls) are compared with the last parse's, and only a changed list
// is built again.
int CScannerDevice::StoreNewerList(std::span<const uint8_t> data) {
    std::lock_guard parse(m_errorParseLock);
    std::size_t n = 0;
    bool same = true;
    errorlist::WalkNewer(data, [&](uint32_t result, std::string_view text) {
        if (n < m_lastParsed.size()) {
            auto& [lastResult, lastText] = m_lastParsed[n];
            if (lastResult != result || lastText != text) {
                same = false;
                lastResult = result;
                lastText.assign(text);
            }
        } else {
            same = false;
            m_lastParsed.emplace_back(result, std::string(text));
        }
        ++n;
    });
    if (n != m_lastParsed.size()) {
        same = false;
        m_lastParsed.resize(n);
    }
    {
        std::lock_guard lock(m_statusLock);
        if (same && m_errorsFromParse) {
            m_errorListResult = 0;
            return 0;
        }
    }
    SpanlarErrList list;
    list.reserve(n);
    for (const auto& [result, text] : m_lastParsed)
        list.push_back(std::make_unique<CSpanlarErrObject>(text, result));
    std::lock_guard lock(m_statusLock);
    m_errors = std::move(list);
    m_errorsFromParse = true;
    m_errorListResult = 0;
    return 0;
}

int CScannerDevice::ReadErrorList() {
    auto store = [this](SpanlarErrList list, int result) {
        std::lock_guard lock(m_statusLock);
        if (result == 0) {
            m_errors = std::move(list);
            m_errorsFromParse = false;
        }
        m_errorListResult = result;
        return result;
    };
    int sense = 0;
    int received = 0;
    if (GetNumericProperty(naGeneration) > 6) {
        // On the stack: the reader reads every device's list twice a second.
        std::array<uint8_t, errorlist::kNewerMaxRead> buffer;
        std::memset(buffer.data(), 0, errorlist::kNewerFirstRead);
        int result = ReadErrorListCall(false, buffer.data(), errorlist::kNewerFirstRead, &received, &sense);
        if (result == kCheckCondition && sense == errorlist::kSenseListUnavailable) {
            m_errorListState.store(ErrorListState::kUnavailable);
            return store({}, result);
        }
        ErrorListState expected = ErrorListState::kUnavailable;
        m_errorListState.compare_exchange_strong(expected, ErrorListState::kAvailableAgain);
        if (result != 0 && result != kCheckCondition)
            return ErrorListFailure(result, sense);
        received = std::clamp(received, 0, errorlist::kNewerFirstRead);
        std::span<const uint8_t> data(buffer.data(), static_cast<std::size_t>(received));
        const int needed = errorlist::NewerListReadLength(data);
        if (needed >= 256) {
            std::memset(buffer.data(), 0, static_cast<std::size_t>(needed));
            result = ReadErrorListCall(false, buffer.data(), needed, &received, &sense);
            if (result != 0 && result != kCheckCondition)
                return ErrorListFailure(result, sense);
            received = std::clamp(received, 0, needed);
            data = std::span<const uint8_t>(buffer.data(), static_cast<std::size_t>(received));
        }
        return StoreNewerList(data);
    }
    uint8_t header[4] = {};
    int result = ReadErrorListCall(true, header, sizeof header, &received, &sense);
    if (result != 0 && result != kCheckCondition)
        return ErrorListFailure(result, sense);
    int length = 0;
    if (!errorlist::OlderHeaderValid(header, &length))
        return store({}, -1);
    if (length == 0)
        return store({}, 0);
    std::vector<uint8_t> buffer(static_cast<std::size_t>(length) + 4, 0);
    result = ReadErrorListCall(true, buffer.data(), length + 4, &received, &sense);
    if (result != 0 && result != kCheckCondition)
        return ErrorListFailure(result, sense);
    if (std::memcmp(buffer.data(), header, sizeof header) != 0)
        return store({}, -1);
    return store(errorlist::ParseOlder(buffer, length), 0);
}

int CScannerDevice::GetErrorList(SpanlarErrList* list) const {
    std::lock_guard lock(m_statusLock);
    if (list && m_errorListResult == 0)
        for (const auto& e : m_errors)
            list->push_back(std::make_unique<CSpanlarErrObject>(e->Text(), e->Code()));
    return m_errorListResult;
}

}  // namespace qln::spanlar
