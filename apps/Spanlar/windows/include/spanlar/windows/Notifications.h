// Desktop notifications ("toasts") of the scanning application: the
// process-wide kit that shows one notification at a time through the
// desktop's notification service, and the handler of its outcome.
#pragma once

#include <QString>

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>

namespace qln::spanlar {

inline constexpr int kBalloonWarning = 2;
inline constexpr int kBalloonError = 3;
inline constexpr int kBalloonSuppressing = 4;
inline constexpr char kToastAppName[] = "Spanlar";
inline constexpr char kWarningPicture[] = "Twarning.png";
inline constexpr char kErrorPicture[] = "Terror.png";
// How long one call to the notification service may take.
inline constexpr int kNotificationCallBoundMs = 2000;

struct ToastRequest {
    QString text;      // the whole body
    int style = kBalloonWarning;
    uint32_t timeoutMs = 10000;
    int action = 0;    // 0: none
    QString picture;   // absolute path
};

enum class ToastOutcome { kActivated, kDismissed, kFailed };

// The desktop's notification service. The Linux form is
// org.freedesktop.Notifications on the session bus; tests give their own.
class INotificationService {
public:
    virtual ~INotificationService() = default;
    // The service can be reached at all.
    virtual bool IsCompatible() = 0;
    // The service answers.
    virtual bool Initialise() = 0;
    // Shows the notification; false when it was not shown. `outcome` is
    // called once, from any thread, when the service tells what became of it.
    virtual bool Show(const ToastRequest& request, std::function<void(ToastOutcome)> outcome) = 0;
};
// Over QtDBus on the session bus; created on the window thread, whose event
// loop receives the service's signals.
std::unique_ptr<INotificationService> CreateDesktopNotificationService(int callBoundMs = kNotificationCallBoundMs);

// The outcome of one toast, holding its action code.
class CustomHandler {
public:
    explicit CustomHandler(int action) : m_action(action) {}
    void Activated(int /*actionIndex*/) { Activated(); }
    void Activated();
    void Dismissed();
    void Failed();
    int Action() const { return m_action; }

private:
    int m_action;
};

namespace toasts {
// The service the kit uses (null: none, the classic balloon is shown).
void SetService(std::shared_ptr<INotificationService> service);
std::shared_ptr<INotificationService> Service();
// Where the pictures lie (the program's folder unless set).
void SetPictureFolder(const std::string& folder);
std::string PictureFor(int style);
// Where an activated toast's action goes: the window's toast-action path.
void SetActionSink(std::function<void(int action)> sink);
// The waits' clock and sleep (tests give a manual clock).
void SetClock(std::function<uint64_t()> nowMs, std::function<void(uint32_t ms)> sleep);
uint64_t NowMs();
void SleepMs(uint32_t ms);
// Ends the waits of notifications still queued (the program ends).
void SetClosing(bool closing);
bool IsClosing();
bool ToastShown();
void ClearToastShown();
}  // namespace toasts

bool InitToasts();
bool ShowToast(const QString& text, int style, uint32_t timeoutMs, int action);

}  // namespace qln::spanlar
