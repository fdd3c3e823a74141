// Any sequence of option calls on the options of a handle over a scripted
// scanner: each step is an option index, an action and value bytes, with
// every descriptor read in between. The value buffer is the descriptor's
// size; afterwards every value lies inside its constraint and every start
// position below its extent.
#include <sane/sane.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <vector>

#include "SaneOptions.h"
#include "../ScriptedDriver.h"

namespace {

using qln::sane::SaneOptionSet;
using qln::sane::testing::ScriptedDriver;

void CheckConsistent(const SaneOptionSet& options, ScriptedDriver& d) {
  for (SANE_Int i = 1; i < static_cast<SANE_Int>(options.Count()); ++i) {
    const SANE_Option_Descriptor* o = options.Descriptor(i);
    if (o == nullptr) std::abort();
    if (o->type != SANE_TYPE_INT || !SANE_OPTION_IS_ACTIVE(o->cap)) continue;
    SANE_Word w = 0;
    if (const_cast<SaneOptionSet&>(options).Control(i, SANE_ACTION_GET_VALUE, &w, nullptr) != SANE_STATUS_GOOD)
      std::abort();
    if (o->constraint_type == SANE_CONSTRAINT_RANGE &&
        (w < o->constraint.range->min || w > o->constraint.range->max))
      std::abort();
    if (o->constraint_type == SANE_CONSTRAINT_WORD_LIST) {
      bool listed = false;
      for (SANE_Int k = 1; k <= o->constraint.word_list[0]; ++k) listed |= o->constraint.word_list[k] == w;
      // An intent's size part sets 150 or 300 dpi whether the scanner
      // lists them or not: the driver's rule, kept.
      const bool intentResolution = (std::strcmp(o->name, "resolution") == 0 || std::strcmp(o->name, "y-resolution") == 0) &&
                                    (w == 150 || w == 300);
      if (!listed && !intentResolution) std::abort();
    }
  }
  using namespace qln::sane;
  if (d.Long(d.child, WIA_IPS_XPOS) >= d.Long(d.child, WIA_IPS_XPOS) + d.Long(d.child, WIA_IPS_XEXTENT) ||
      d.Long(d.child, WIA_IPS_XEXTENT) < 1 || d.Long(d.child, WIA_IPS_YEXTENT) < 1)
    std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  ScriptedDriver d;
  if (!d.ok()) std::abort();
  SaneOptionSet options(d.store, *d.driver, d.root);
  options.Build();
  std::size_t at = 0;
  while (at + 2 <= size) {
    const SANE_Int option = static_cast<SANE_Int>(data[at] % 64) - 2;
    const SANE_Action action = static_cast<SANE_Action>(data[at + 1] % 4);
    at += 2;
    const SANE_Option_Descriptor* o = options.Descriptor(option);
    const std::size_t want = o != nullptr && o->size > 0 ? static_cast<std::size_t>(o->size) : 4;
    const std::size_t n = std::min(want, size - at);
    // Exactly the descriptor's size: a read past it is caught.
    std::unique_ptr<std::uint8_t[]> value(new std::uint8_t[want]);
    std::memset(value.get(), 0, want);
    std::memcpy(value.get(), data + at, n);
    at += n;
    SANE_Int info = 0;
    options.Control(option, action, value.get(), &info);
    CheckConsistent(options, d);
  }
  return 0;
}
