// An engine on a private block (heap memory) against the fake scanner, with
// the trace written to a log in the test's root folder and a manual clock.
#pragma once
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <fstream>
#include <memory>
#include <sstream>

#include "cy_usb_service.h"
#include "fake_usb_scanner.h"
#include "platform/clock.h"
#include "qln_test_root.h"
#include "service_trace.h"

namespace usbservice::testing {

// Owns the block's memory. calloc hands it over zeroed, so each test starts with empty slots, and
// no view of it may be used after this object is gone.
struct BlockMemory {
    BlockMemory() : data(static_cast<uint8_t*>(std::calloc(kBlockSize, 1))) {}
    ~BlockMemory() { std::free(data); }
    uint8_t* data;
};

class EngineFixture : public ::testing::Test {
protected:
    EngineFixture() : view(mem.data, kBlockSize) {
        logPath = root.path() + "/trace.log";
        CServiceTrace::Instance().SetBlock(&view);
        CServiceTrace::Instance().Open(logPath);
        view.SetTraceLevel(4);
    }
    ~EngineFixture() override {
        // The engine goes first, while the trace and the block it uses still exist. The trace is a
        // single instance that outlives the fixture, so it must let go of the view before the view
        // is destroyed.
        engine.reset();
        CServiceTrace::Instance().Close();
        CServiceTrace::Instance().SetBlock(nullptr);
    }
    // Built on the first call, so a test can change the fake scanner or the view before the engine
    // sees them.
    CCyUsbService& Engine() {
        if (!engine)
            engine = std::make_unique<CCyUsbService>(view, backend);
        return *engine;
    }
    std::string Log() const {
        std::ifstream f(logPath);
        std::stringstream s;
        s << f.rdbuf();
        return s.str();
    }
    // Writes a request into slot 0 as the library's client does.
    void Put(std::initializer_list<uint8_t> cdb, const std::vector<uint8_t>& out = {}, uint32_t announced = 0) {
        auto s = view.Slot(0);
        std::memset(s.data(), 0, 64);
        std::size_t i = 0;
        for (uint8_t b : cdb)
            s[kRequestCommandOffset + i++] = b;
        // Without an announced length the data size is rounded up to a multiple of 4: 5 bytes are
        // announced as 8. A nonzero `announced` replaces it, so a test can claim data it does not
        // supply.
        const uint32_t len = announced ? announced : static_cast<uint32_t>((out.size() + 3) & ~std::size_t{3});
        WriteLe32(s, kRequestOutLengthOffset, len);
        if (!out.empty())
            std::memcpy(s.data() + 64, out.data(), out.size());
    }
    int32_t Run(std::initializer_list<uint8_t> cdb, const std::vector<uint8_t>& out = {}) {
        Put(cdb, out);
        return Engine().ExecuteRequest();
    }
    uint32_t DataLength(int32_t slot) const { return ReadLe32(view.Slot(slot), kReplyDataLengthOffset); }
    uint8_t Status(int32_t slot) const { return view.Slot(slot)[kReplyStatusOffset]; }
    uint16_t Sense(int32_t slot) const {
        auto s = view.Slot(slot);
        // Byte 12 is the high half: 0x12 followed by 0x34 reads as 0x1234.
        return static_cast<uint16_t>(s[kReplySenseOffset + 12] << 8 | s[kReplySenseOffset + 13]);
    }

    plat::testing::TempRoot root;
    plat::ScopedManualClock clock;
    BlockMemory mem;
    // Must stay declared after `mem`, whose pointer initialises it.
    CRequestBlockView view;
    std::string logPath;
    std::shared_ptr<FakeScannerCore> core = std::make_shared<FakeScannerCore>();
    FakeUsbBackend backend{core};
    std::unique_ptr<CCyUsbService> engine;
};

}  // namespace usbservice::testing
