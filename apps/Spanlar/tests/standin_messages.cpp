// The stand-in scanner library's message list for the error-list tests: a
// few messages of several modules, among them codes the report drops or cuts.
#include <algorithm>
#include <cstdint>
#include <cstring>
#include <string>

namespace {
struct Message {
    uint32_t code;
    std::string text;
};
const Message kMessages[] = {
    {0x80330001u, "Library first"},
    {0x82330001u, "Same code, other category"},  // dropped: the first text stays
    {0x80340002u, "Image line one\nline two\tend\r"},
    {0x80350004u, std::string(1100, 'x')},      // the buffer cuts it
    {0x06380010u, "A warning"},
    {0x804A0001u, "Module not in the table"},   // dropped
    {0x80140005u, "A system text"},             // dropped: below 50
    {0x80390001u, "The library's module 57 text"},  // the application's comes first
    {0x82649C63u, "CBx, Camera A not found"},   // -25501: CBx;SUx;Cable
    {0x80644E77u, "Unable to adjust the insertion slot"},  // 20087: User;Electro;MDx;SUx
};
std::size_t g_next = 0;
}  // namespace

extern "C" __attribute__((visibility("default"))) uint32_t scanGetErrorNextErrorMessage(char* buffer, int length,
                                                                                         int restart, int)
{
    if (restart == 1)
        g_next = 0;
    if (g_next >= sizeof kMessages / sizeof kMessages[0])
        return 0;
    const Message& m = kMessages[g_next++];
    if (buffer != nullptr && length > 0) {
        const std::size_t n = std::min<std::size_t>(m.text.size(), static_cast<std::size_t>(length - 1));
        std::memcpy(buffer, m.text.data(), n);
        buffer[n] = 0;
    }
    return m.code;
}
