// The interface between test plug-ins and their hosts. A plug-in is a shared
// object with one C entry, MakeInstanceOfDerrivedClass, that returns a new
// item list holding new items; the host owns list and items, deletes them
// through their virtual destructors and only then unloads the plug-in, whose
// code they run. Plug-ins and hosts compile this one header, so the list type
// is the same on both sides of the boundary.
#pragma once
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "errors/QlnResult.h"

// Returned by RunDirect when an item has no such entry.
inline constexpr QlnResult kNoRunDirect = 0xFFFFFFFFu;
// The scanner handle of a host that has no open scanner.
inline constexpr int kNoScannerHandle = -1;

class BaseTestItem {
public:
    virtual ~BaseTestItem() = default;
    // A new string with the display name ("16. View Light Profiles",
    // "F35. Measure Calibration Sheet"); the caller deletes it.
    virtual std::string* GetName() = 0;
    // Runs the item on the scanner the host opened (kNoScannerHandle when it
    // has none); 0 for success.
    virtual QlnResult Run(int scannerHandle) = 0;
    // The second way to run, for the scanner types that ask for it.
    virtual QlnResult RunDirect(int /*scannerHandle*/) { return kNoRunDirect; }
};

// An item that takes two objects of its host before the run. It borrows
// them: they are never freed by the item.
class BaseTestItem3 : public BaseTestItem {
public:
    virtual void SetHostObject(void* hostObject) { m_pHostObject = hostObject; }
    virtual void SetHostData(void* hostData) { m_pHostData = hostData; }

protected:
    void* m_pHostObject = nullptr;
    void* m_pHostData = nullptr;
};

// An item with a dialog of its own (the interactive panel tests) that a host
// can start and close without the operator's buttons, and that takes the
// host's settings and result records. It borrows both records.
class BaseTestItem2 : public BaseTestItem {
public:
    // Start the test at once instead of waiting for the start button.
    virtual void SetAutoStart(bool autoStart) { m_bAutoStart = autoStart; }
    // Close the dialog by itself when the test has ended with nothing open.
    virtual void SetAutoClose(bool autoClose) { m_bAutoClose = autoClose; }
    virtual void SetSettings(void* settings) { m_pSettings = settings; }
    virtual void SetResults(void* results) { m_pResults = results; }

protected:
    bool m_bAutoStart = true;
    bool m_bAutoClose = false;
    void* m_pSettings = nullptr;
    void* m_pResults = nullptr;
};

// The items of a plug-in in the order it offers them; owns them.
class CTestItemList {
public:
    // Storage grows by blocks of this many items.
    static constexpr std::size_t kBlockSize = 10;

    CTestItemList() = default;
    virtual ~CTestItemList() = default;
    CTestItemList(const CTestItemList&) = delete;
    CTestItemList& operator=(const CTestItemList&) = delete;

    void AddTail(std::unique_ptr<BaseTestItem> item)
    {
        if (m_items.size() == m_items.capacity()) m_items.reserve(m_items.size() + kBlockSize);
        m_items.push_back(std::move(item));
    }
    std::size_t GetCount() const { return m_items.size(); }
    BaseTestItem* GetAt(std::size_t index) const { return index < m_items.size() ? m_items[index].get() : nullptr; }
    // Takes the first item out of the list; null when it is empty.
    std::unique_ptr<BaseTestItem> RemoveHead()
    {
        if (m_items.empty()) return nullptr;
        std::unique_ptr<BaseTestItem> head = std::move(m_items.front());
        m_items.erase(m_items.begin());
        return head;
    }

private:
    std::vector<std::unique_ptr<BaseTestItem>> m_items;
};

inline constexpr char kMakeInstanceEntry[] = "MakeInstanceOfDerrivedClass";
using MakeInstanceFunction = CTestItemList* (*)();

// What every plug-in exports.
extern "C" __attribute__((visibility("default"))) CTestItemList* MakeInstanceOfDerrivedClass();
