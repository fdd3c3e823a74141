// The messages by which the system's programs tell each other that they take
// the scanner over and give it back. Every one that crosses programs travels
// on the worker's one session-bus signal (RunMessage of
// org.qln.FidelloWorker, arguments "su": the role's text and the sender's
// process id), so that a receiver listens to one signal and tells the roles
// apart by the text. The texts are fixed: sender and receiver must agree.
#pragma once

#include <cstdint>
#include <string>

namespace plat::session {
class ISessionSignals;
}

namespace qln::frontend {

// A program starts working with the scanner (the worker's run start).
inline constexpr const char* kScannerBusyMessage = "{5C1E7A92-3B4D-4F6E-8A07-D2C9B1F04E63}";
// It has finished (the worker's run end).
inline constexpr const char* kScannerFreeMessage = "{9E2B6D14-07A3-4C8F-B5E1-6F3A8C2D7B90}";
// Finished, and the scanner set may have changed: read the list again.
inline constexpr const char* kScannerFreeRescanMessage = "{3A7D52C8-91E4-4B06-AF3D-58C1E2B7940A}";
// Finished: read the list again and show the scanning application's window.
inline constexpr const char* kScannerFreeShowMessage = "{D4B18F63-2C7A-4E95-8B1D-06F9A3C5E271}";
// A clicked notification's action (number: the action code).
inline constexpr const char* kToastActionMessage = "{71E9C04A-5D36-4A2B-9F87-C3B6E1D8052F}";
// A help topic asked for by the HTML text control (number: the topic index).
inline constexpr const char* kHelpTopicMessage = "{B2F6A83D-7E19-4C54-A0D2-9D4E7B1C6F38}";

// The signal that carries them (the worker's).
inline constexpr const char* kScannerMessagePath = "/org/qln/FidelloWorker";
inline constexpr const char* kScannerMessageInterface = "org.qln.FidelloWorker";
inline constexpr const char* kScannerMessageMember = "RunMessage";

// Sends `text` with this process's id on the session bus (`bus`; null:
// the user's session bus). Without a bus a log line says so; false then.
bool BroadcastScannerMessage(const std::string& text, plat::session::ISessionSignals* bus = nullptr);

}  // namespace qln::frontend
