// Holds the device lock of one scanner as a scan does, for the tests of a
// second process's open: prints "locked <result>" once the driver object holds
// the lock, then keeps it until its standard input ends.
#include <cstdio>
#include <cstdlib>
#include <string>

#include "binding/ScanFwd.h"
#include "qlnsane/WiaDriver.h"

int main(int argc, char** argv) {
  if (argc < 2) return 2;
  const int scanner = std::atoi(argv[1]);
  if (ScanFwd_OpenLib() != 0) return 3;
  int rc = 0;
  {
    qln::sane::DeviceControl control;
    control.portName = std::string("qln:") + argv[1];
    control.scanner = scanner;
    control.deviceData = {{"InterfaceType", "network"}};
    qln::sane::CCQlnWiaDriver driver;
    qln::sane::StiDevice sti(driver);
    qln::sane::HRESULT hr = driver.Initialize(&control, 0);
    if (hr == 0) hr = sti.LockDevice(driver.StiLockTimeout());
    std::printf("locked %d\n", hr);
    std::fflush(stdout);
    rc = hr == 0 ? 0 : 1;
    while (std::getchar() != EOF) {
    }
    if (hr == 0) sti.UnLockDevice();
  }
  ScanFwd_CloseLib();
  return rc;
}
