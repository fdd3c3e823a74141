// File and folder helpers of the test suite: folder paths, empty files,
// deleting and moving folder trees, file times and path variables. Paths may
// use "/" or "\" as separators. Failures are reported through the results
// only; a walk that stops on a failure leaves what it handled so far deleted
// or moved and the rest in place.
//
// The tree walkers never follow a symbolic link: a link is deleted or moved
// as a link, so nothing outside the named tree is ever changed, and a link
// back up the tree cannot make a walk loop.
#pragma once
#include <ctime>
#include <string>

namespace qln::environment {

// True when a file or folder of that name exists.
bool PathExists(const std::string& path);

// True when the folder exists afterwards, made here with its missing parents
// or there before. False for a path of one or two characters that does not
// exist, for a path of PATH_MAX characters or more (nothing is made), and when
// a file stands where the folder should be. A closing separator is ignored.
bool MakeDirectoryPath(const std::string& folder);

// Creates the file with its folders, or truncates an existing one, without
// following a link. False for a bare name without a folder part.
bool CreateEmptyFile(const std::string& filePath);

// Removes the folder with everything below it; entries without write
// permission for their owner are made writable first. True when it is gone
// (also when it never existed). A link, also in place of the folder itself,
// is removed as a link.
bool DeleteFolderTree(const std::string& folder);

// Moves the files of the source tree at nesting level `depth` and below into
// the same places below the destination (both ending in a separator),
// replacing files there; folders emptied this way are removed. Depth 0 moves
// the whole tree and removes the source; depth 1 leaves the files directly in
// the source. Renames where it can and copies across file systems. True when
// the source did not exist or everything that was to move has moved.
bool MoveFolderTree(const std::string& source, const std::string& destination, int depth);

// Moves one file (a link as a link) to the destination path, replacing a
// file there: a rename, a copy and removal across file systems. The one file
// move of the tree walk above.
bool MoveOneFile(const std::string& source, const std::string& destination);

// Oldest modification time of the files at nesting level `depth` and below
// (seconds since 1970); the current time when there are none.
std::time_t GetOldestFileTime(const std::string& folder, int depth);
// The same, measured against the given current time.
std::time_t GetOldestFileTime(const std::string& folder, int depth, std::time_t now);

// Last modification time of a file, or 0 when it cannot be read.
std::time_t GetFileModificationTime(const std::string& filePath);

// Replaces the first "%APPDATA%", "%ALLUSERSPROFILE%" and "%LOCALAPPDATA%"
// (in that order, case-sensitive) by the user's data, the common data and the
// local data folder, each created when missing. A variable whose folder
// cannot be had stays as it is.
std::string ExpandPathVariables(const std::string& path);

}  // namespace qln::environment
