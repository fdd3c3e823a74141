// One status poll cycle of the scanning application's main window over 24
// stand-in scanners at level 3 (the Status page's part is one status copy
// per scanner) against the same cycle's bare loop over the scanners' status
// reads, in paired rounds. Prints the median ratio and the cycle's time
// against its 1000 ms period.
#include <QApplication>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <memory>
#include <vector>

#include "FakeScanner.h"
#include "paired_timing.h"
#include "spanlar/ScannerDevice.h"
#include "spanlar/ScannerList.h"
#include "spanlar/windows/TrayDlg.h"

namespace {

using namespace qln::spanlar;

constexpr int kScanners = 24;

class Named : public QuietFakeScanner {
public:
    int GetLastAsc(int) override { return 0; }
    int Inquiry(int, void*, int) override { return -1; }
    int InquiryPage(int, void*, int, int) override { return -1; }
    int Read(int, void*, int, int, int, int*) override { return -1; }
    int GetNextScanner(int*, int*, int) override { return -117; }
    int GetScannerNameToDisplay(int h, char* buffer, unsigned char size) override {
        std::snprintf(buffer, size, "Scanner %d", h);
        return 0;
    }
};

class Source : public IScannerListSource {
public:
    CScannerList* GetScannerList(bool) override { return list.get(); }
    bool IsRebuilding() const override { return false; }
    void Resume() override {}
    void QueueButtonEvent(int, int) override {}
    std::unique_ptr<CScannerList> list;
};

// Level 3 from the scanner's last status record, as the page reads it.
class Page : public CTrayPage0 {
public:
    int EvaluateStatus(CScannerDevice* s, std::string* text) override {
        ScannerStatusRecord r;
        s->GetLastStatus(&r);
        *text = "Ready";
        return kLevelNormal + (r.ScannerMode() == 200 ? 1 : 0);
    }
    bool CheckMaintenanceReminder(CScannerDevice*) override { return false; }
    void RefreshOnActivation() override {}
};

class Shell : public ITrayShell {
public:
    bool IsAvailable() override { return true; }
    bool Add(const QIcon&, const QString&) override { return true; }
    bool Modify(const QIcon&, const QString&) override { return true; }
    bool Delete() override { return true; }
    void SetHidden(bool) override {}
    void SetMenu(QMenu*) override {}
};
class Silent : public IScannerMessageSource {
public:
    bool Listen(Sink) override { return true; }
};
class NoPower : public IPowerEventSource {
public:
    bool Listen(std::function<void(bool)>) override { return true; }
};

}  // namespace

int main(int argc, char** argv) {
    ::setenv("QT_QPA_PLATFORM", "offscreen", 0);
    QApplication app(argc, argv);
    Named fake;
    if (!InstallFakeScanner(&fake)) {
        std::printf("no stand-in scanner library beside the program\n");
        return 1;
    }
    Source source;
    std::vector<std::unique_ptr<CScannerDevice>> devices;
    for (int i = 0; i < kScanners; ++i)
        devices.push_back(std::make_unique<CScannerDevice>(100 + i));
    source.list = std::make_unique<CScannerList>(std::move(devices));
    TrayDlgSeams s;
    s.shell = std::make_unique<Shell>();
    s.messages = std::make_unique<Silent>();
    s.power = std::make_unique<NoPower>();
    s.oemType = 0;
    s.startReader = false;
    s.listSource = &source;
    s.detectUsbScanner = [] { return 0; };
    s.makeStatusPage = [] { return std::make_unique<Page>(); };
    CTrayDlg window(MakeTrayWindowStart("Spanlar", 0, true), std::move(s));
    if (!window.Create())
        return 1;
    QCoreApplication::processEvents();
    window.RescanAll(false, false);
    constexpr int kCycles = 2000;
    auto cycles = [&] {
        for (int c = 0; c < kCycles; ++c)
            window.PollStatus();
    };
    int sink = 0;
    auto bare = [&] {
        for (int c = 0; c < kCycles; ++c)
            for (int i = 0; i < kScanners; ++i) {
                ScannerStatusRecord r;
                source.list->Item(i)->GetLastStatus(&r);
                sink += r.ScannerMode();
            }
    };
    std::vector<double> ratios, cycleMs;
    for (int round = 0; round < 9; ++round) {
        const auto [ours, ref] = qlnbench::TimePair(round, cycles, bare);
        ratios.push_back(ours / ref);
        cycleMs.push_back(ours * 1000.0 / kCycles);
    }
    std::sort(ratios.begin(), ratios.end());
    std::sort(cycleMs.begin(), cycleMs.end());
    std::printf("poll cycle over %d scanners / bare status loop: median %.2f (least %.2f, largest %.2f)\n", kScanners,
                ratios[4], ratios.front(), ratios.back());
    std::printf("one cycle: median %.4f ms (largest %.4f ms) of its 1000 ms period (%.4f %%)\n", cycleMs[4],
                cycleMs.back(), cycleMs[4] / 10.0);
    return sink == -1;
}
