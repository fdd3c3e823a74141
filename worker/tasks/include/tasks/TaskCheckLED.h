// The operator panel LED test. With RequireButtonPress it is a proxy of
// Panelprobe's interactive item, in which the operator presses the panel's
// buttons; without, no plug-in is loaded: the task switches every LED on
// with the scanner's LED test and asks the operator whether all of them lit.
#pragma once

#include <cstdint>

#include "tasks/TaskLoadDLL.h"

namespace qln::worker {

inline constexpr int32_t kTaskCheckLEDNumber = 20;
// The question of the test without the plug-in.
inline constexpr char kCheckLedQuestion[] =
    "Check that all LEDs turn ON/OFF.\nClick 'Yes' if the test is passed, "
    "otherwise click 'No'";

class CTaskCheckLED : public CTaskLoadDLL {
 public:
  explicit CTaskCheckLED(CScanner* scanner);
  ~CTaskCheckLED() override;

  int PreTask() override;
  int DoTaskUnsafe() override;
  int PostTask() override;
  // "LED test that requires operator to press (power) buttons", 1 or 0.
  void SaveResultSpecial() override;

  bool m_bRequireButtonPress = false;
};

}  // namespace qln::worker
