// A stand-in of Checkbench with its visual check item: the item hands the
// record it got and the scanner handle to the function QlnVisualCheckSeen of
// the test program, whose answer is the item's result.
#include <dlfcn.h>

#include <memory>
#include <string>

#include "plugins/BaseTestItem.h"

namespace {

using SeenFunction = int (*)(const void* record, int handle);

class VisualCheck : public BaseTestItem3 {
 public:
  std::string* GetName() override { return new std::string("64. Check Visually"); }
  QlnResult Run(int handle) override {
    const auto seen = reinterpret_cast<SeenFunction>(dlsym(RTLD_DEFAULT, "QlnVisualCheckSeen"));
    return static_cast<QlnResult>(seen ? seen(m_pHostObject, handle) : -1);
  }
};

}  // namespace

extern "C" CTestItemList* MakeInstanceOfDerrivedClass() {
  auto* list = new CTestItemList;
  list->AddTail(std::make_unique<VisualCheck>());
  return list;
}
