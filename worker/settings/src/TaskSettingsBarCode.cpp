#include "settings/TaskSettingsBarCode.h"

#include <locale>
#include <sstream>

#include "environment/Ini.h"
#include "settings/SettingsKeys.h"

namespace qln::worker {
namespace {

constexpr const char* kReadBarCodeSection = "ReadBarCode";

using P = ReadBarCodeParameters;

const SettingsKey<P> kBlackKeys[] = {
    {"BlackOffset_R", &P::BlackOffset_R, 0.0},
    {"BlackOffset_G", &P::BlackOffset_G, 0.0},
};

const SettingsKey<P> kWhiteKeys[] = {
    {"WhiteOffset_R", &P::WhiteOffset_R, 0.0},
    {"WhiteOffset_G", &P::WhiteOffset_G, 0.0},
    {"WhiteOffset_B", &P::WhiteOffset_B, 0.0},
};

}  // namespace

bool ParseLabTriple(const std::string& text, double (&lab)[3]) {
  std::istringstream in(text);
  in.imbue(std::locale::classic());
  in >> lab[0] >> lab[1] >> lab[2];
  return !in.fail();
}

CTaskSettingsReadBarCode::CTaskSettingsReadBarCode() : CTaskSettingsBase(kReadBarCodeSection) {}

CTaskSettingsReadBarCode::~CTaskSettingsReadBarCode() = default;

QlnResult CTaskSettingsReadBarCode::ReadTaskSettings(const CIni& ini) {
  const std::string& section = SectionName();
  P& p = Parameters;
  // The version's default is the value it holds (9 unless set before).
  p.IgnoreBlackOffsetFromVersion = ini.GetInt(section, "IgnoreBlackOffsetFromVersion", p.IgnoreBlackOffsetFromVersion);
  ReadKeys(ini, section, p, kBlackKeys);
  // Programs written before blue had a key of its own correct blue as green.
  p.BlackOffset_B = ini.GetDouble(section, "BlackOffset_B", p.BlackOffset_G);
  ReadKeys(ini, section, p, kWhiteKeys);

  p.BlackLabGiven = ParseLabTriple(ini.GetString(section, "BlackLab", ""), p.BlackLab);
  p.WhiteLabGiven = ParseLabTriple(ini.GetString(section, "WhiteLab", ""), p.WhiteLab);

  p.AllowedSheets.clear();
  std::istringstream words(ini.GetString(section, "AllowedSheets", ""));
  for (std::string word; words >> word;) p.AllowedSheets.push_back(word);
  return 0;
}

}  // namespace qln::worker
