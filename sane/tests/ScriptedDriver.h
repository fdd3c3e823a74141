// A driver object over a scripted library and device whose scanner is made
// ready with the capabilities and resolutions a test gives, connected to an
// item store with both items' properties: the tables and the SANE options
// are tested on it without a scanner.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "ScriptedStillImageDevice.h"
#include "qlnsane/WiaDriver.h"

namespace qln::sane::testing {

class ScriptedScannerLibrary : public ScannerLibraryPort {
 public:
  int OpenScanner(int) override { return 0; }
  int CloseScanner(int) override { return 0; }
  void ApplyDataProcessing(int) override {}
  int ReserveUnit(int) override { return 0; }
  int ReleaseUnit(int) override { return 0; }
  std::unique_ptr<IStillImageDevice> MakeDevice(int) override { return std::make_unique<ScriptedStillImageDevice>(); }
};

struct ScannerModel {
  bool colour = true;
  std::uint32_t widthUnits = 43200;  // 1/1200 inch: 36 inches
  std::uint32_t heightUnits = 12000;
  std::uint32_t optical = 1200;
  std::vector<std::uint32_t> resolutions = {100, 200, 400};
};

class ScriptedDriver {
 public:
  // Connected with both items' properties; ok() tells whether it all went.
  // port: the library the driver reaches (the scripted one when null).
  explicit ScriptedDriver(const ScannerModel& model = {}, bool initProperties = true,
                          WiaPropertyStore* service = nullptr, ScannerLibraryPort* port = nullptr)
      : store(service != nullptr ? *service : m_ownStore) {
    control.portName = "qln:7";
    control.scanner = 7;
    control.deviceData = {{"InterfaceType", "scsi"}};
    driver = std::make_unique<CCQlnWiaDriver>(port != nullptr ? *port : library);
    if (driver->Initialize(&control, 0) != S_OK || driver->LockDevice() != S_OK || driver->Scanner() == nullptr) return;
    GenericScanner& s = *driver->Scanner();
    s.SetCapability(13, model.colour ? 1 : 0);
    s.SetCapability(20, model.widthUnits);
    s.SetCapability(40, model.heightUnits);
    s.SetCapability(43, model.optical);
    for (std::uint32_t r : model.resolutions) s.AppendResolution(r);
    s.WindowParameters().SetDataLength(100);
    s.SetReady(true);
    driver->UnLockDevice();
    sti = std::make_unique<StiDevice>(*driver);
    std::int32_t error = 0;
    if (driver->drvInitializeWia(&store, 0, &id, &id, sti.get(), nullptr, &root, nullptr, &error) != S_OK) return;
    child = root->Children().front();
    if (initProperties && (driver->drvInitItemProperties(&store, root, 0, &error) != S_OK ||
                           driver->drvInitItemProperties(&store, child, 0, &error) != S_OK))
      return;
    m_ok = true;
  }
  ~ScriptedDriver() {
    if (driver && root != nullptr) driver->drvUnInitializeWia(root);
  }
  bool ok() const { return m_ok; }

  // The client's change of one property and the driver's validation of it.
  HRESULT Set(WiaDrvItem* item, std::uint32_t prop, std::int32_t value) {
    PropVariant v;
    v.vt = VT_I4;
    v.lVal = value;
    HRESULT hr = store.WriteFromClient(item, prop, v);
    std::int32_t error = 0;
    if (hr == S_OK) hr = driver->drvValidateItemProperties(&store, item, 0, 1, &prop, &error);
    store.KeepClientChanges();
    return hr;
  }
  std::int32_t Long(WiaDrvItem* item, std::uint32_t prop) const {
    std::int32_t v = -99999;
    store.wiasReadPropLong(item, prop, &v, true);
    return v;
  }

  ScriptedScannerLibrary library;

 private:
  WiaPropertyStore m_ownStore;

 public:
  DeviceControl control;
  std::unique_ptr<CCQlnWiaDriver> driver;
  std::unique_ptr<StiDevice> sti;
  WiaPropertyStore& store;
  WiaDrvItem* root = nullptr;
  WiaDrvItem* child = nullptr;
  std::string id = "7";

 private:
  bool m_ok = false;
};

}  // namespace qln::sane::testing
