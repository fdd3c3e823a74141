/*
 * Keeps process-wide flags, times and text pointers in plain static members and goes through Load
 * and Store, which make each single access atomic without a lock. A canceller calls RequestCancel,
 * the working code polls IsCancelRequested and answers with SetCancelled, and GetLatencyTime then
 * gives the time between the two; Reset clears all of it for a new round.
 */
#include "Sharedstate/RunFlags.h"

#include <atomic>
#include <chrono>
#include <cstring>
#include <string>

namespace {

// The exported members keep their plain types; every access made here goes
// through atomic_ref so that a poller never sees a torn value.
template <typename T>
T Load(T& value) {
    return std::atomic_ref<T>(value).load();
}

template <typename T>
void Store(T& value, T newValue) {
    std::atomic_ref<T>(value).store(newValue);
}

// atomic_ref may only be used on objects with the alignment it requires, so a platform where the
// plain members fall short stops at compile time.
static_assert(alignof(double) >= std::atomic_ref<double>::required_alignment);
static_assert(alignof(char*) >= std::atomic_ref<char*>::required_alignment);

double NowSeconds() {
    const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(
        std::chrono::system_clock::now().time_since_epoch()).count();
    // Whole seconds and the rest are added separately: 1700000000123 ms gives 1700000000 + 0.123.
    return static_cast<double>(ms / 1000) + static_cast<double>(ms % 1000) / 1000.0;
}

}  // namespace

// ---- CCancel ---------------------------------------------------------------

bool CCancel::m_bCancelRequested = false;
bool CCancel::m_bIsCancelled = false;
bool CCancel::m_bIgnoreCancel = false;
double CCancel::m_NrStartSeconds = -1;
double CCancel::m_NrStopSeconds = -1;

void CCancel::RequestCancel() {
    if (!Load(m_bCancelRequested)) {
        // The time is stored before the flag, and atomic_ref's default order keeps it so for other
        // threads: whoever sees this request's flag also finds a start time.
        Store(m_NrStartSeconds, NowSeconds());
        Store(m_bCancelRequested, true);
    }
}

bool CCancel::IsCancelRequested() {
    if (Load(m_bIgnoreCancel))
        return false;
    return Load(m_bCancelRequested);
}

void CCancel::SetCancelled() {
    if (!Load(m_bIsCancelled)) {
        Store(m_NrStopSeconds, NowSeconds());
        Store(m_bIsCancelled, true);
    }
}

double CCancel::GetLatencyTime() {
    const double start = Load(m_NrStartSeconds);
    const double stop = Load(m_NrStopSeconds);
    // Both times start at -1, so a negative value means that the event has not happened. A request
    // at 100.25 and an answer at 100.75 give 0.5.
    if (start < 0 || stop < 0)
        return -1;
    return stop - start;
}

void CCancel::IgnoreCancel(bool ignore) {
    Store(m_bIgnoreCancel, ignore);
}

void CCancel::Reset() {
    Store(m_bCancelRequested, false);
    Store(m_bIsCancelled, false);
    Store(m_bIgnoreCancel, false);
    // Written as -1.0 because Store deduces T from both arguments, and an int beside a double
    // would not compile.
    Store(m_NrStartSeconds, -1.0);
    Store(m_NrStopSeconds, -1.0);
}

CCancel& CCancel::operator=(const CCancel&) { return *this; }
CCancel& CCancel::operator=(CCancel&&) noexcept { return *this; }

// ---- CCaption --------------------------------------------------------------

char* CCaption::m_ptrCaption = nullptr;
char* CCaption::m_ptrIniFile = nullptr;
char* CCaption::m_ptrLogFile = nullptr;

// The pointers are typed char* for the existing interface; the text is never
// written through them.
void CCaption::SetGlobalCaptionPointer(const char* text) { Store(m_ptrCaption, const_cast<char*>(text)); }
char* CCaption::GetGlobalCaptionPointer() { return Load(m_ptrCaption); }
void CCaption::SetGlobalIniFilePointer(const char* name) { Store(m_ptrIniFile, const_cast<char*>(name)); }
char* CCaption::GetGlobalIniFilePointer() { return Load(m_ptrIniFile); }
void CCaption::SetGlobalLogFilePointer(const char* name) { Store(m_ptrLogFile, const_cast<char*>(name)); }
char* CCaption::GetGlobalLogFilePointer() { return Load(m_ptrLogFile); }

// Takes the number from the first five characters of the item name, up to the last "." among them.
// "F35. Title" gives "F35.", length 4; "F1234. Title" has no "." there and changes nothing. With
// the caption "Linearity" and a buffer of 10, number and blank use 5 bytes, room is 10 - 1 - 5 =
// 4, and the result is "F35. Line".
void CCaption::AddTestNumberToGlobalCaption(char* buffer, int bufferSize, const char* itemName) {
    const char* caption = Load(m_ptrCaption);
    if (caption == nullptr)
        return;
    constexpr size_t kNumberSpan = 5;
    if (std::memchr(caption, '.', strnlen(caption, kNumberSpan)) != nullptr)
        return;  // already numbered
    if (itemName == nullptr || itemName[0] == '\0')
        return;
    const size_t nameSpan = strnlen(itemName, kNumberSpan);
    size_t numberLength = 0;  // up to and including the last '.' of the span
    for (size_t i = 0; i < nameSpan; ++i)
        if (itemName[i] == '.')
            numberLength = i + 1;
    if (numberLength == 0)
        return;
    // The 2 counts the blank and the terminating NUL; at the smallest size that passes, the
    // caption part is empty.
    if (buffer == nullptr || bufferSize <= 0 || numberLength + 2 > static_cast<size_t>(bufferSize))
        return;  // not even the number and its blank fit

    // Copied first: a caller may hand in a buffer that overlaps the caption.
    const std::string captionText(caption);
    const size_t size = static_cast<size_t>(bufferSize);
    std::memcpy(buffer, itemName, numberLength);
    buffer[numberLength] = ' ';
    size_t used = numberLength + 1;
    const size_t room = size - 1 - used;
    const size_t take = captionText.size() < room ? captionText.size() : room;
    std::memcpy(buffer + used, captionText.data(), take);
    used += take;
    buffer[used] = '\0';
    // Stored last, when the text is complete. The buffer must now stay alive as the global
    // caption; a second call finds its "." and leaves it alone.
    Store(m_ptrCaption, buffer);
}

CCaption& CCaption::operator=(const CCaption&) { return *this; }
CCaption& CCaption::operator=(CCaption&&) noexcept { return *this; }

// ---- CCamera ---------------------------------------------------------------

bool CCamera::m_bCameraFailed[CCamera::kCameraCount] = {};

void CCamera::SetGlobalCameraFailed(int camera) {
    if (camera >= 0 && camera < kCameraCount)
        Store(m_bCameraFailed[camera], true);
}

bool CCamera::GetGlobalCameraFailed(int camera) {
    if (camera < 0 || camera >= kCameraCount)
        return false;
    return Load(m_bCameraFailed[camera]);
}

void CCamera::ResetGlobalCameraFailed() {
    for (bool& failed : m_bCameraFailed)
        Store(failed, false);
}

CCamera& CCamera::operator=(const CCamera&) { return *this; }
CCamera& CCamera::operator=(CCamera&&) noexcept { return *this; }

// ---- CBehaviour ------------------------------------------------------------

bool CBehaviour::m_bAutoExit = true;

// Until the first call the flag reads true, its initial value.
void CBehaviour::SetGlobalBehaviour_AutoExit(bool autoExit) { Store(m_bAutoExit, autoExit); }
bool CBehaviour::GetGlobalBehaviour_AutoExit() { return Load(m_bAutoExit); }

CBehaviour& CBehaviour::operator=(const CBehaviour&) { return *this; }
CBehaviour& CBehaviour::operator=(CBehaviour&&) noexcept { return *this; }
