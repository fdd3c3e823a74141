// The locally attached scanners end to end: the scanner object over the real
// scanner list and the real SCSI, USB and USB-service transports, with only
// their device backends replaced (a fake sysfs and /dev tree with the scripted
// sg device, a fixed USB bus with the scripted USB device, and a forked fake
// USB scanner service on the real shared request block).
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "fake_service.h"
#include "fake_sg_device.h"
#include "fake_usb_device.h"
#include "platform/device_list.h"
#include "platform/named_objects.h"
#include "scanner/basic_sti_scanner.h"
#include "scanner/device_lock.h"
#include "scanner/scanner_list.h"
#include "scanner/scanner_results.h"
#include "scanner_list_support.h"
#include "scsi/scsi_sti_scanner.h"
#include "usbservice_client/cy_usb_scanner.h"
#include "usbsti/usb_sti_scanner.h"

namespace qln::lowlevel::testing {
namespace {

namespace fs = std::filesystem;
namespace devices = plat::devices;
namespace ub = usbservice;

constexpr uint8_t kOpTestUnitReady = 0x00;
constexpr uint8_t kOpInquiry = 0x12;
constexpr int kInquiryLength = 36;
// Offset of the command block in the service's request slot.
constexpr size_t kRequestCdb = 28;

// The service's side of every request the scanner object sends it: presence
// queries answer "scanner ok", TEST UNIT READY good status, INQUIRY the
// pattern bytes it asked for.
int32_t ServeRequest(const ub::CRequestBlockView& v, int) {
    auto req = v.Slot(0);
    switch (req[kRequestCdb]) {
    case ub::kStatusQueryOpcode:
        v.Slot(514)[0] = ub::kEngineOk;
        std::memset(v.Slot(514).data() + 24, 0, 9);
        return 514;
    case kOpInquiry:
        WriteReply(v, 3, 0, 0, req[kRequestCdb + 4]);
        WriteData(v, 3, req[kRequestCdb + 4], {});
        return 3;
    default:
        WriteReply(v, 3, 0);
        return 3;
    }
}

mode_t ModeOf(const std::string& path) {
    struct stat st{};
    EXPECT_EQ(::stat(path.c_str(), &st), 0) << path;
    return st.st_mode & 07777;
}

// One machine with a SCSI scanner (sg1 at 4:0:5:0), an IEEE 1394 scanner (sg2
// behind a FireWire controller), a disk (sg0, not a scanner), the maker's USB
// scanner on port 1-2 next to a foreign USB device, and the USB scanner
// service with its scanner.
class LocalScanners : public ::testing::Test {
protected:
    void SetUp() override {
        const fs::path root = std::getenv("QLN_ROOT");
        m_sys = root / "sys";
        m_dev = root / "dev";
        fs::create_directories(m_dev);
        AddSg("sg0", "pci0000:00/host0/target0:0:0/0:0:0:0", "0");
        AddSg("sg1", "pci0000:00/host4/target4:0:5/4:0:5:0", "6");
        AddSg("sg2", "pci0000:00/fw1/fw1.0/host6/target6:0:0/6:0:0:0", "6");
        devices::UsbDeviceInfo scanner;
        scanner.busNumber = 1;
        scanner.address = 4;
        scanner.portPath = "1-2";
        scanner.vendorId = devices::kMakerUsbVendorId;
        scanner.productId = 0x0012;
        scanner.bcdUsb = 0x0200;
        devices::UsbDeviceInfo foreign = scanner;
        foreign.address = 5;
        foreign.portPath = "1-3";
        foreign.vendorId = 0x1234;
        m_sources = std::make_unique<devices::ScopedDeviceSources>(devices::DeviceSources{
            m_sys, m_dev,
            std::make_shared<devices::CFixedUsbEnumerator>(std::vector<devices::UsbDeviceInfo>{foreign, scanner})});

        m_usbState->descriptor[8] = static_cast<uint8_t>(devices::kMakerUsbVendorId & 0xFF);
        m_usbState->descriptor[9] = static_cast<uint8_t>(devices::kMakerUsbVendorId >> 8);
        m_service = std::make_unique<FakeService>();
        ASSERT_TRUE(m_service->ok());
    }
    void TearDown() override {
        m_scanner.reset();
        if (m_service)
            m_service->Join();
    }

    void AddSg(const std::string& sg, const std::string& path, const char* type) {
        const fs::path dev = m_sys / "devices" / path;
        fs::create_directories(dev);
        std::ofstream(dev / "type") << type << "\n";
        std::ofstream(dev / "vendor") << "QLN\n";
        std::ofstream(dev / "model") << "SCANNER\n";
        fs::create_directories(m_sys / "class/scsi_generic" / sg);
        fs::create_directory_symlink(dev, m_sys / "class/scsi_generic" / sg / "device");
    }

    // The scanner object as the library makes it, the fake service serving
    // `serviceRequests` requests (the list's presence query is the first).
    void Start(int serviceRequests) {
        m_service->Start(serviceRequests, ServeRequest);
        BasicSTIScannerConfig cfg;
        cfg.scsiSti = std::make_unique<ScsiSTIScanner>(std::make_shared<CFakeSgOpener>(m_sgState));
        UsbStiConfig usb;
        usb.opener = m_usbOpener;
        cfg.usbSti = std::make_unique<UsbSTIScanner>(usb);
        cfg.usbService = std::make_unique<CYUsbScanner>();
        auto list = std::make_unique<CScannerList>();
        m_list = list.get();
        cfg.listSource = std::move(list);
        cfg.ownerSlot = &m_slot;
        m_scanner = std::make_unique<BasicSTIScanner>(std::move(cfg));
    }
    int ServiceJoin() {
        const int rc = m_service->Join();
        return rc;
    }
    const ScannerRecord& Record(int index) { return m_scanner->Table()[index]; }

    ListTestRoot m_root;
    fs::path m_sys;
    fs::path m_dev;
    std::unique_ptr<devices::ScopedDeviceSources> m_sources;
    std::shared_ptr<FakeSgState> m_sgState = std::make_shared<FakeSgState>();
    std::shared_ptr<FakeUsbState> m_usbState = std::make_shared<FakeUsbState>();
    std::shared_ptr<FakeUsbOpener> m_usbOpener = std::make_shared<FakeUsbOpener>(m_usbState);
    std::unique_ptr<FakeService> m_service;
    uint32_t m_ownerField = 0;
    CMemoryOwnerSlot m_slot{&m_ownerField};
    CScannerList* m_list = nullptr;
    std::unique_ptr<BasicSTIScanner> m_scanner;
};

TEST_F(LocalScanners, ListShowsEveryLocalScannerInItsOrder) {
    Start(1);
    const ScannerListTotals totals = m_list->Totals();
    EXPECT_EQ(totals.sti, 3u);
    EXPECT_EQ(totals.usbService, 1u);
    EXPECT_EQ(totals.Sum(), 4u);

    // Still-image devices in catalogue order (SCSI and IEEE 1394 by sg number,
    // then the maker's USB scanners), then the service's scanner.
    const struct {
        int type;
        const char* name;
    } expected[] = {
        {kRecordScsiSti, "scsi:4:0:5:0"},
        {kRecordIeee1394, "1394:6:0:0:0"},
        {kRecordUsbSti, "usb:1-2"},
        {kRecordUsbService, ""},
    };
    int index = 0;
    int isOpen = -1;
    int first = 1;
    for (const auto& e : expected) {
        ASSERT_EQ(m_scanner->scanGetNextScanner(&index, &isOpen, first), kScanOk);
        first = 0;
        SCOPED_TRACE(index);
        EXPECT_EQ(index, static_cast<int>(&e - expected) + 1);
        EXPECT_EQ(isOpen, 0);
        EXPECT_EQ(m_scanner->scanGetHardwareType(index), e.type);
        EXPECT_STREQ(Record(index).name, e.name);
    }
    EXPECT_EQ(m_scanner->scanGetNextScanner(&index, &isOpen, 0), kScanNoScanner);
    EXPECT_EQ(m_scanner->scanGetHardwareType(5), kRecordEmpty);
    EXPECT_EQ(m_list->StillImageName(3), "usb:1-2");
    EXPECT_EQ(ServiceJoin(), 0);
    // The list's presence query gave the service's scanner back.
    EXPECT_FALSE(Record(4).HoldsDevice());
}

TEST_F(LocalScanners, EachScannerOpensAnswersAndClosesThroughItsTransport) {
    // Presence query of the list; per service open: presence, TEST UNIT READY, INQUIRY.
    Start(4);
    ASSERT_EQ(m_scanner->scanGetHardwareType(4), kRecordUsbService);

    for (int index = 1; index <= 4; ++index) {
        SCOPED_TRACE(index);
        const int type = m_scanner->scanGetHardwareType(index);
        const size_t sgCalls = m_sgState->calls.size();
        const size_t usbCalls = m_usbState->calls.size();
        if (type == kRecordUsbSti) {
            // Status of TEST UNIT READY; status, data and status of INQUIRY.
            m_usbState->bulkIn = {Good(), Good(), {std::vector<uint8_t>(kInquiryLength, 0x5A), 0}, Good()};
        }

        ASSERT_EQ(m_scanner->scanOpenScanner(index), kScanOk);
        EXPECT_TRUE(Record(index).openFlag.load());
        EXPECT_TRUE(Record(index).HoldsDevice());
        int isOpen = 0;
        int info1 = -1;
        int info2 = -1;
        EXPECT_EQ(m_scanner->scanGetScannerInfo(index, &info1, &info2, &isOpen), kScanOk);
        EXPECT_EQ(isOpen, 1);
        // Only the SCSI scanner has values of its own: its adapter and target.
        EXPECT_EQ(info1, type == kRecordScsiSti ? 4 : 0);
        EXPECT_EQ(info2, type == kRecordScsiSti ? 5 : 0);

        EXPECT_EQ(m_scanner->scanTestUnitReady(index), kScanOk);
        std::vector<uint8_t> inquiry(kInquiryLength, 0);
        EXPECT_EQ(m_scanner->scanInquiry(index, inquiry.data(), kInquiryLength), kScanOk);
        EXPECT_EQ(m_scanner->scanGetLastAsc(index), 0);

        switch (type) {
        case kRecordScsiSti:
        case kRecordIeee1394: {
            EXPECT_EQ(m_sgState->openedPath, m_dev / (type == kRecordScsiSti ? "sg1" : "sg2"));
            ASSERT_EQ(m_sgState->calls.size(), sgCalls + 2);
            EXPECT_EQ(m_sgState->calls[sgCalls].cdb[0], kOpTestUnitReady);
            const SgCall& inq = m_sgState->calls[sgCalls + 1];
            EXPECT_EQ(inq.cdb[0], kOpInquiry);
            EXPECT_EQ(inq.cdb[4], kInquiryLength);
            EXPECT_EQ(inq.direction, SG_DXFER_FROM_DEV);
            // The scripted device counts its data bytes up from where it was.
            EXPECT_EQ(static_cast<uint8_t>(inquiry[1] - inquiry[0]), 1);
            break;
        }
        case kRecordUsbSti: {
            ASSERT_EQ(m_usbOpener->opened.size(), 1u);
            EXPECT_EQ(m_usbOpener->opened[0], (m_dev / "bus/usb/001/004").string());
            std::vector<FakeUsbCall> commands;
            for (size_t i = usbCalls; i < m_usbState->calls.size(); ++i)
                if (m_usbState->calls[i].op == 'C')
                    commands.push_back(m_usbState->calls[i]);
            ASSERT_EQ(commands.size(), 2u);
            EXPECT_EQ(commands[0].data[0], kOpTestUnitReady);
            EXPECT_EQ(commands[1].data[0], kOpInquiry);
            EXPECT_EQ(commands[1].data[4], kInquiryLength);
            EXPECT_EQ(inquiry, std::vector<uint8_t>(kInquiryLength, 0x5A));
            EXPECT_TRUE(m_usbState->bulkIn.empty());
            break;
        }
        case kRecordUsbService:
            for (size_t i = 0; i < inquiry.size(); ++i)
                EXPECT_EQ(inquiry[i], Pattern(i)) << i;
            break;
        default:
            ADD_FAILURE() << "unexpected type " << type;
        }

        EXPECT_EQ(m_scanner->scanCloseScanner(index), kScanOk);
        EXPECT_FALSE(Record(index).openFlag.load());
        EXPECT_FALSE(Record(index).HoldsDevice());
        EXPECT_EQ(Record(index).openCount.load(), 0);
    }
    EXPECT_EQ(m_sgState->alive, 0) << "every sg device was given back";
    EXPECT_EQ(m_sgState->opens, 2);
    EXPECT_EQ(ServiceJoin(), 0) << "the service saw other requests than the opens and commands";
}

TEST_F(LocalScanners, ScsiScannerInformationComesFromItsDevice) {
    Start(1);
    int info1 = -1;
    int info2 = -1;
    int isOpen = -1;
    // Not open: the transport has no device to ask.
    EXPECT_EQ(m_scanner->scanGetScannerInfo(1, &info1, &info2, &isOpen), kScanNotOpen);
    EXPECT_EQ(isOpen, 0);

    ASSERT_EQ(m_scanner->scanOpenScanner(1), kScanOk);
    EXPECT_EQ(m_scanner->scanGetScsiInfo(1, &info1, &info2), kScanOk);
    EXPECT_EQ(info1, 4);
    EXPECT_EQ(info2, 5);
    EXPECT_EQ(m_sgState->locks, m_sgState->unlocks) << "the device lock was given back";

    // The device went away from sysfs under the open scanner: the values
    // cannot be read and the result says so (E_FAIL's low bits).
    fs::remove_all(m_sys / "class/scsi_generic/sg1");
    info1 = info2 = -1;
    EXPECT_EQ(m_scanner->scanGetScannerInfo(1, &info1, &info2, &isOpen), 0x4005);
    EXPECT_EQ(m_scanner->scanGetLastAsc(1), 0x4005);
    EXPECT_EQ(info1, 0);
    EXPECT_EQ(info2, 0);
    EXPECT_EQ(m_scanner->scanCloseScanner(1), kScanOk);
    EXPECT_EQ(ServiceJoin(), 0);
}

TEST_F(LocalScanners, ServiceObjectsKeepTheServiceGroupsRights) {
    // Presence of the list, then one open's presence and its TEST UNIT READY.
    Start(3);
    ASSERT_EQ(m_scanner->scanGetHardwareType(4), kRecordUsbService);
    ASSERT_EQ(m_scanner->scanOpenScanner(4), kScanOk);
    EXPECT_EQ(m_scanner->scanTestUnitReady(4), kScanOk);
    EXPECT_EQ(m_scanner->scanCloseScanner(4), kScanOk);
    EXPECT_EQ(ServiceJoin(), 0);

    const std::string folder = plat::GroupObjectFolder();
    EXPECT_EQ(ModeOf(folder), 0750u);
    for (const char* name : {ub::kBlockName, ub::kRequestEventName, ub::kReplyEventName}) {
        SCOPED_TRACE(name);
        const std::string path = plat::GroupObjectPath(name);
        EXPECT_EQ(fs::path(path).parent_path(), fs::path(folder));
        EXPECT_EQ(ModeOf(path), 0660u);
        struct stat st{};
        ASSERT_EQ(::stat(path.c_str(), &st), 0);
        EXPECT_EQ(st.st_gid, ::getegid());
    }
    // The client used the service's objects and made none of its own.
    size_t objects = 0;
    for ([[maybe_unused]] const auto& entry : fs::directory_iterator(folder))
        ++objects;
    EXPECT_EQ(objects, 3u);
}

}  // namespace
}  // namespace qln::lowlevel::testing
