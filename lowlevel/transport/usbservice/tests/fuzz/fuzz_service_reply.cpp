// Fuzz target: the reply slots of the USB scanner service's shared block, as
// the service (or anything able to write the block) leaves them. Input: one
// byte of options (bit 0 the status query, bit 1 no data phase), the caller's
// space (4 bytes), the reply index (4 bytes), the continuation list (32 x 4
// bytes), then the bytes of the reply slot.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "scanner/scanner_record.h"
#include "usbservice/request_block.h"
#include "usbservice_client/cy_usb_scanner.h"

using namespace qln::lowlevel;
namespace ub = usbservice;

namespace {

constexpr size_t kFixed = 1 + 4 + 4 + 4 * ub::kContinuationEntries;

uint8_t* Block() {
    static std::vector<uint8_t> block(ub::kBlockSize, 0);
    return block.data();
}

int32_t Le32(const uint8_t* p) {
    uint32_t v = 0;
    std::memcpy(&v, p, 4);
    return static_cast<int32_t>(v);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < kFixed)
        return 0;
    uint8_t* base = Block();
    const ub::CRequestBlockView view(base, ub::kBlockSize);
    static int32_t lastSlot = -1;
    static size_t lastLength = 0;
    if (lastSlot >= 0)
        std::memset(view.Slot(lastSlot).data(), 0, lastLength);

    const bool statusQuery = data[0] & 1;
    const bool noData = data[0] & 2;
    const uint32_t limit = static_cast<uint32_t>(Le32(data + 1)) % (ub::kMaxDataBytes + 1);
    const int32_t index = Le32(data + 5);
    view.SetLayoutWord(ub::kLayoutValid);
    view.SetReplyIndex(index);
    for (int i = 0; i < ub::kContinuationEntries; ++i)
        view.SetContinuationEntry(i, Le32(data + 9 + 4 * i));
    const size_t slotBytes = std::min(size - kFixed, ub::kSlotSize);
    lastSlot = -1;
    if (ub::IsReplySlot(index)) {
        std::memcpy(view.Slot(index).data(), data + kFixed, slotBytes);
        lastSlot = index;
        lastLength = slotBytes;
    }

    ScannerRecord record;
    std::vector<uint8_t> in(noData ? 0 : limit);
    uint32_t inLength = limit;
    bool drop = false;
    const int rc = TakeServiceReply(view, statusQuery ? ub::kStatusQueryOpcode : 0x28, record,
                                    noData ? nullptr : in.data(), noData ? nullptr : &inLength, limit, drop);
    if (!noData && !statusQuery && inLength > limit)
        std::abort();  // never more than the caller has room for
    if (drop && !statusQuery)
        std::abort();
    if (!ub::IsReplySlot(index) && !statusQuery && rc != kServiceNoReply && rc != kServiceNoReplyFailed)
        std::abort();  // no slot: no status taken from anywhere
    return 0;
}
