// Process-wide run state shared by every module of one process: the cancel
// flag that long operations poll, the global caption and file name pointers,
// the per-camera failed flags and the automatic-exit flag.
//
// The data members are exported with their plain types because existing
// modules link against them; the accessors read and write them as atomic
// values, so the flags may be set and polled from any thread without a lock.
#pragma once
#include "Sharedstate/SharedstateExport.h"

class SHAREDSTATE_API CCancel {
public:
    static bool m_bCancelRequested;
    static bool m_bIsCancelled;
    static bool m_bIgnoreCancel;
    // Seconds since 1970-01-01 00:00:00 UTC with millisecond fraction; -1 when unset.
    static double m_NrStartSeconds;
    static double m_NrStopSeconds;

    // The first request fixes the start time; the ignore flag is not consulted.
    static void RequestCancel();
    // False while cancels are ignored; a request made meanwhile stays pending.
    static bool IsCancelRequested();
    // The stopping operation acknowledges; the first call fixes the stop time.
    static void SetCancelled();
    // Seconds from the request to the acknowledgement, -1 unless both happened.
    static double GetLatencyTime();
    static void IgnoreCancel(bool ignore);
    static void Reset();

    CCancel& operator=(const CCancel&);
    CCancel& operator=(CCancel&&) noexcept;
};

class SHAREDSTATE_API CCaption {
public:
    // Not owned: the setter's caller keeps the text alive while it is set.
    static char* m_ptrCaption;
    static char* m_ptrIniFile;
    static char* m_ptrLogFile;

    static void SetGlobalCaptionPointer(const char* text);
    static char* GetGlobalCaptionPointer();
    static void SetGlobalIniFilePointer(const char* name);
    static char* GetGlobalIniFilePointer();
    static void SetGlobalLogFilePointer(const char* name);
    static char* GetGlobalLogFilePointer();

    // Gives the caption the test number of an item name ("F35. Title" ->
    // "F35. <caption>"), built in the caller's buffer, which then becomes the
    // caption. Does nothing when there is no caption, the caption is already
    // numbered, the item name carries no number, or the number does not fit.
    // A caption longer than the rest of the buffer is cut.
    static void AddTestNumberToGlobalCaption(char* buffer, int bufferSize, const char* itemName);

    CCaption& operator=(const CCaption&);
    CCaption& operator=(CCaption&&) noexcept;
};

class SHAREDSTATE_API CCamera {
public:
    static constexpr int kCameraCount = 8;
    static bool m_bCameraFailed[kCameraCount];

    // Camera index 0 to 7; other indices are ignored (Get gives false).
    static void SetGlobalCameraFailed(int camera);
    static bool GetGlobalCameraFailed(int camera);
    static void ResetGlobalCameraFailed();

    CCamera& operator=(const CCamera&);
    CCamera& operator=(CCamera&&) noexcept;
};

class SHAREDSTATE_API CBehaviour {
public:
    static bool m_bAutoExit;

    static void SetGlobalBehaviour_AutoExit(bool autoExit);
    static bool GetGlobalBehaviour_AutoExit();

    CBehaviour& operator=(const CBehaviour&);
    CBehaviour& operator=(CBehaviour&&) noexcept;
};
