// The emulator's control channel: what an operator does at the scanner
// (putting a sheet in, reading the model's truth, switching it off), offered
// to programs on a Unix stream socket. One request line, one answer line:
//   sheet <kind>  -> "ok" | "error <text>"   (kinds as SheetKindByName names them)
//   truth         -> the truth text's lines, then a line "end"
//   quit          -> "ok", then the quit handler runs
//   press-one-touch-key <scanner> <bit 0-3>       -> "ok" | "error <text>"
//   error-list <scanner> available|unavailable    -> "ok" | "error <text>"
//   clock-minutes <scanner> [<minute of the week>] -> "minutes <now>" | "error <text>"
//                 (with a value the scanner's running clock is set first)
//   sent-timer-block <scanner>  -> "block <hex>" (the last SEND 0x81/2, empty: none) | "error <text>"
// Unknown requests get "error unknown request"; a line over kMaxLine bytes
// gets "error line too long" and the connection is closed.
//
// The channel knows nothing of the emulator: its handlers do the work, so a
// test drives it without a program. One thread serves every connection; it
// is joined by Stop() and the destructor, which also remove the socket file.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>
#include <string_view>

#include "emulator/optical_model.h"

namespace qlnemu {

struct ControlRequest {
    enum class Kind { Sheet, Truth, Quit, PressOneTouchKey, ErrorList, ClockMinutes, SentTimerBlock };
    Kind kind = Kind::Truth;
    optics::SheetKind sheet = optics::SheetKind::None;
    std::size_t scanner = 0;
    int bit = 0;                  // PressOneTouchKey
    bool unavailable = false;     // ErrorList
    long minutes = -1;            // ClockMinutes: the value to set, -1 only asks
};

// One request line without its line end (a trailing '\r' is allowed).
// nullopt and `error` set to the answer's text when it is refused.
std::optional<ControlRequest> ParseControlRequest(std::string_view line, std::string& error);

class CControlChannel {
public:
    static constexpr std::size_t kMaxLine = 256;
    // At most this many connections at once; further ones are closed at once.
    static constexpr std::size_t kMaxConnections = 16;

    struct Handlers {
        // Puts the sheet in (None takes it out); empty on success, else the
        // error's text.
        std::function<std::string(optics::SheetKind)> loadSheet;
        // The truth text, lines ending in '\n'.
        std::function<std::string()> truth;
        // Called on the serving thread once the "ok" of a quit was sent; it
        // must not call Stop (which then does nothing).
        std::function<void()> quit;
        // A one-touch key pressed on a scanner; empty on success, else the
        // error's text (a scanner that does not exist).
        std::function<std::string(std::size_t scanner, int bit)> pressOneTouchKey;
        // The newer error list switched to unavailable or back.
        std::function<std::string(std::size_t scanner, bool unavailable)> setErrorList;
        // The scanner's minute-of-week clock, set first when `minutes` is not
        // -1; `now` gets what it reads then.
        std::function<std::string(std::size_t scanner, long minutes, std::uint32_t& now)> clockMinutes;
        // The weekly timer block a client last sent (SEND 0x81/2) as it came.
        std::function<std::string(std::size_t scanner, std::vector<std::uint8_t>& block)> sentTimerBlock;
    };

    explicit CControlChannel(Handlers handlers);
    ~CControlChannel();
    CControlChannel(const CControlChannel&) = delete;
    CControlChannel& operator=(const CControlChannel&) = delete;

    // Creates the socket at `path` (mode 0600, put in place by a rename, so
    // it never exists with other rights or half made) and starts serving.
    // An existing file at `path` is replaced only when it is a socket.
    // 0, or an errno value.
    int Open(const std::string& path);
    // Ends the serving thread, closes every connection and removes the
    // socket file (when it is still the one Open made).
    void Stop();

    // The answer to one request line, each line ending in '\n'.
    std::string Answer(std::string_view line, bool& quit) const;

private:
    struct Impl;
    std::unique_ptr<Impl> m_impl;
};

}  // namespace qlnemu
