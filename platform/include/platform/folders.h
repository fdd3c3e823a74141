// Where the system keeps its files on Linux.
//
// The Windows shell folders map to XDG base directories:
//   common application data  -> /var/lib/qln            (QLN_ROOT: <root>/common)
//   user application data    -> $XDG_DATA_HOME or ~/.local/share (QLN_ROOT: <root>/user)
//   local application data   -> $XDG_STATE_HOME or ~/.local/state (QLN_ROOT: <root>/local)
//   user's autostart entries -> $XDG_CONFIG_HOME/autostart or ~/.config/autostart
//                                                        (QLN_ROOT: <root>/config/autostart)
//   temp folder              -> $TMPDIR or /tmp          (QLN_ROOT: <root>/tmp)
//   per-user runtime folder  -> $XDG_RUNTIME_DIR, else <temp>/qln-<uid>, mode 0700
//                                                        (QLN_ROOT: <root>/run)
//   registry store           -> /var/lib/qln/registry     (QLN_ROOT: <root>/registry)
//   system configuration     -> /etc/qln, root's files    (QLN_ROOT: <root>/etc)
//   system data (read-only)  -> /usr/share/qln            (QLN_ROOT: <root>/share)
//   program folder           -> folder of /proc/self/exe
// When the environment variable QLN_ROOT names a folder, every one of these
// (except the program folder) lives below it, so each test runs in its own tree.
// The redirection is read at every call, so a test may set it before first use.
#pragma once
#include <string>
#include <sys/types.h>

namespace plat {

inline constexpr int kCsidlAppData = 0x1A;
inline constexpr int kCsidlCommonAppData = 0x23;
inline constexpr int kCsidlLocalAppData = 0x1C;
inline constexpr int kCsidlFlagCreate = 0x8000;

// Path of a shell folder id (kCsidlAppData, kCsidlCommonAppData, kCsidlLocalAppData, optionally
// ORed with kCsidlFlagCreate to create it). False when the id is unknown, the
// folder cannot be determined, or it is missing and not to be created / cannot be.
bool GetShellFolder(int csidl, std::string& out);

std::string CommonAppDataFolder();
std::string UserAppDataFolder();
// The user's data that belong to this computer only (logs, temporary state).
std::string LocalAppDataFolder();
// Where the desktop session looks for the user's autostart entries (*.desktop).
std::string UserAutostartFolder();
std::string TempFolder();
// Private to the user (0700, owned by the user); created on first use. Empty
// when it cannot be made safely (exists with other owner or wider rights).
std::string RuntimeFolder();
std::string RegistryFolder();
// Root's settings of this computer: what decides who may do what (the
// remote scan server's sharing settings, the scanner library's ini). The
// installed folder is compiled in (the package's /etc/qln).
std::string SystemConfigFolder();
// The package's read-only data (translations): compiled in, /usr/share/qln.
std::string SystemDataFolder();
// Folder of the running program (no trailing separator); empty when unknown.
std::string ProgramFolder();
// Full path of the running program; empty when unknown.
std::string ProgramPath();
// Folder of the shared object that contains the given address (dladdr); empty when unknown.
std::string ModuleFolderOf(const void* address);

// Rights of folders the system makes: one shared by the users of a computer
// (the common data folders, the machine's registry store) belongs to their
// group and hands it on to what is made inside (set-group-id); a user's own
// folder is the user's only. Nobody else may look into either.
inline constexpr mode_t kSharedFolderMode = 02770;
inline constexpr mode_t kPrivateFolderMode = 0700;

// Creates a folder with every missing parent. True when it exists afterwards.
// errnoOut receives the failing errno. When `mode` is not 0 and the folder
// itself is made by this call, it gets exactly these rights (no umask);
// parents get the usual ones, existing folders keep theirs.
bool CreateFolderChain(const std::string& path, int* errnoOut = nullptr, mode_t mode = 0);

// Makes `folder` below the folder `root` (made as CreateFolderChain makes it
// when missing; its own path may hold links, it is the caller's trusted
// start): each folder below the root is made and opened through the one above
// it and never through a link, so a link planted on a folder of the tree
// leads nowhere. Empty when the folder exists afterwards; else the reason:
// "<path> is a link", "<path> is not a folder", "<folder> is not below
// <root>" (a ".." or another start), "<path>: <system error>".
std::string MakeFolderBelow(const std::string& root, const std::string& folder);

// Writes a file atomically (plat::AtomicFile: temporary file in the same
// folder, fsync, rename over the target). The target is untouched when
// anything fails. A new file gets `newMode`, or with 0 the rights of its
// folder's kind (see atomic_file.h).
bool WriteFileAtomic(const std::string& path, const std::string& content, int* errnoOut = nullptr,
                     mode_t newMode = 0);

}  // namespace plat
