// The program's texts in the user's language and its version texts.
//
// A translator-editable catalogue "SpanlarRemoteRes.<code>.lng" in the
// "Language" folder beside the program replaces the English texts of
// ProgramText when its version equals the program's own file version; a
// catalogue of another version is not used and gives the message shown at
// start-up ("<path> does not correspond to this version ...").
#pragma once

#include <filesystem>
#include <initializer_list>
#include <span>
#include <string>
#include <string_view>

#include "qln_version.h"

namespace qln::remote {

// The program's own file version: the one its version note carries.
inline constexpr char kProgramFileVersion[] = QLN_FILE_VERSION;
inline constexpr char kLanguageCatalogueName[] = "SpanlarRemoteRes";
inline constexpr char kLanguageCatalogueMagic[] = "SPANLARREMOTERES-CATALOGUE";

struct ProgramLanguage {
    std::string cataloguePath;    // the catalogue looked at; empty: none
    bool inUse = false;           // its texts replace the English ones
    std::string mismatchMessage;  // not empty: show it (catalogue of another version)
};

// Looks for the catalogue of `languageCode` (then of its language alone) in
// programFolder/"Language" and installs it when its version is ownVersion.
// An English or empty code uses the built-in texts.
ProgramLanguage LoadProgramLanguage(const std::filesystem::path& programFolder, const std::string& languageCode,
                                    const std::string& ownVersion = kProgramFileVersion);
// The user's language code from the locale ("de-DE"); empty for C/POSIX.
std::string UserLanguage();
// Back to the built-in English texts.
void ResetProgramLanguage();

// Every text the program shows, by id, with its English text: the one table
// that ProgramText reads and that the translators' template
// ("lang/SpanlarRemoteRes.template.lng") lists.
struct ProgramTextEntry {
    int id;
    const char* english;
};
std::span<const ProgramTextEntry> ProgramTexts();

// The labels of the main window and of the About box (their templates carry
// no string ids of their own).
enum WindowTextId : int {
    kTextSharedScanner = 10201,
    kTextStatus = 10202,
    kTextScanningPort = 10203,
    kTextDetectionGroup = 10204,
    kTextEnableDetection = 10205,
    kTextDetectionPort = 10206,
    kTextConnectionsGroup = 10207,
    kTextStopButton = 10208,
    kTextOkButton = 10209,
    kTextCancelButton = 10210,
    kTextApplyButton = 10211,
};

// The message-format inserts of the program's texts: "%1!s!" (text) and
// "%1!d!" (decimal number; given here as its digits) take argument 1 and so
// on, "%1" alone also; "%%" gives "%". Nothing else is interpreted.
std::string FormatMessageText(std::string_view format, std::initializer_list<std::string_view> args);

// Puts the arguments in place of the "%s" of a text in turn ("%%" gives "%").
// Texts may come from a catalogue, so nothing else is interpreted.
std::string FormatText(std::string_view format, std::initializer_list<std::string_view> args);

// The About box: title "About <name>", the product line "<name> Version
// <product version>" and the program's file version. The name is the
// installed remote scan server name, else the application title.
struct AboutTexts {
    std::string title, productLine, fileVersion;
};
AboutTexts MakeAboutTexts(const std::string& remoteScanServerName, const std::string& productVersion,
                          const std::string& fileVersion = kProgramFileVersion);

}  // namespace qln::remote
