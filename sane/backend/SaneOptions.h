// The SANE options of an open handle: the option count, then each item of
// the tree as a group holding its properties in the table's order (the
// root's group ends with the capability list's commands as buttons, the
// image item's with the geometry views tl-x, tl-y, br-x, br-y). Values are
// read from the item store and set as the client's change, which the
// driver's validation checks and completes.
#pragma once

#include <sane/sane.h>

#include <string>
#include <vector>

#include "qlnsane/WiaDriver.h"

namespace qln::sane {

class SaneOptionSet {
 public:
  SaneOptionSet(WiaPropertyStore& store, CCQlnWiaDriver& driver, WiaDrvItem* root)
      : m_store(store), m_driver(driver), m_root(root) {}

  // The options of the tree as the store holds it now.
  void Build();
  std::size_t Count() const { return m_options.size(); }
  // Valid until the next Control or Build.
  const SANE_Option_Descriptor* Descriptor(SANE_Int option) const;
  SANE_Status Control(SANE_Int option, SANE_Action action, void* value, SANE_Int* info);

 private:
  enum class Kind { Count, Group, Button, Int, Bool, Mode, Format, Media, Text, Geometry };
  struct Option {
    Kind kind = Kind::Group;
    WiaDrvItem* item = nullptr;
    std::uint32_t id = 0;
    Guid command;
    // Geometry: 0 x, 1 y; far = the bottom-right corner.
    int axis = 0;
    bool far = false;
    std::string name, title, description;
    SANE_Option_Descriptor descriptor{};
    std::vector<SANE_Word> words;
    std::vector<std::string> strings;
    std::vector<SANE_String_Const> stringList;
    SANE_Range range{};
  };

  void Refresh(Option& o);
  WiaProperty* Property(const Option& o) const { return m_store.Find(o.item, o.id); }
  SANE_Status Get(const Option& o, void* value) const;
  SANE_Status Set(Option& o, void* value, SANE_Int* info);
  // The value the option shows: a word or a text.
  bool CurrentWord(const Option& o, SANE_Word* word) const;
  std::string CurrentText(const Option& o) const;

  WiaPropertyStore& m_store;
  CCQlnWiaDriver& m_driver;
  WiaDrvItem* m_root;
  std::vector<Option> m_options;
};

}  // namespace qln::sane
