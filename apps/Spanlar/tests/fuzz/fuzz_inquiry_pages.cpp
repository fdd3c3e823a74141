// Any bytes as the standard inquiry and each vital product data page,
// through the property reading. Every chunk lies in a buffer of its exact
// size, so a read past the bytes given is caught; every property is then
// either its default or filled, and no text outgrows its field.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "spanlar/ScannerDevice.h"

namespace {

using namespace qln::spanlar;

class FuzzNames : public NameSource {
public:
    FuzzNames(int type, bool host, std::string name) : m_type(type), m_host(host), m_name(std::move(name)) {}
    int HardwareType() override { return m_type; }
    bool HostName(std::string& name) override {
        name = m_name;
        return m_host;
    }

private:
    int m_type;
    bool m_host;
    std::string m_name;
};

// Takes a length byte and that many bytes (fewer at the input's end).
std::vector<uint8_t> Chunk(const uint8_t*& data, std::size_t& size) {
    if (size == 0)
        return {};
    std::size_t n = *data++;
    --size;
    if (n > size)
        n = size;
    std::vector<uint8_t> chunk(data, data + n);
    data += n;
    size -= n;
    return chunk;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size) {
    if (size < 2)
        return 0;
    const int type = data[0] % 7;
    const bool host = (data[1] & 1) != 0;
    data += 2;
    size -= 2;
    const std::vector<uint8_t> hostBytes = Chunk(data, size);
    FuzzNames names(type, host, std::string(hostBytes.begin(), hostBytes.end()));

    PropertyStore store;
    const std::vector<uint8_t> standard = Chunk(data, size);
    inquiry::ParseStandard(store, standard, names);
    for (int page : {0xC0, 0xC1, 0xC2, 0xC4, 0xC7, 0xC8, 0xFF}) {
        const std::vector<uint8_t> bytes = Chunk(data, size);
        inquiry::ParsePage(store, page, bytes, names);
    }
    // Every filled entry belongs to a property of the table.
    for (int id = 0; id < store.NumberCount(); ++id) {
        bool known = false;
        for (const CXStringEnum* p : AllNumberProperties())
            known = known || p->Id() == id;
        if (!known && store.Number(id) != 0)
            std::abort();
    }
    for (int id = 0; id < store.TextCount(); ++id) {
        bool known = false;
        for (const CXStringEnum* p : AllTextProperties())
            known = known || p->Id() == id;
        if (!known && !store.Text(id).empty())
            std::abort();
        // The longest field is 65 bytes, a display name at most 79.
        if (store.Text(id).size() > 79)
            std::abort();
    }
    return 0;
}
