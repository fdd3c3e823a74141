// Fuzz target of the layout writer: plug-in titles (one a line) and three
// layout ini texts, separated by zero bytes, become entries and the layout
// inis SetupRD, SetupFactory and Setup; every layout must read as XML.
#include <rapidxml/rapidxml.hpp>

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "fuzz_scratch.h"
#include "service/LayoutWriter.h"
#include "service/TestList.h"

namespace {

// Cuts at each separator and keeps empty pieces, so the result has one part more than there are
// separators: "a\n\nb" gives "a", "" and "b", and empty text gives one empty part. That is why
// parts[0] exists for any input.
std::vector<std::string> Split(const std::string& text, char separator)
{
    std::vector<std::string> parts;
    size_t start = 0;
    for (size_t at = text.find(separator); at != std::string::npos; at = text.find(separator, start)) {
        parts.push_back(text.substr(start, at - start));
        start = at + 1;
    }
    parts.push_back(text.substr(start));
    return parts;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const std::vector<std::string> parts = Split(std::string(reinterpret_cast<const char*>(data), size), '\0');
    CTestList list;
    TestEntryList entries;
    int position = 0;
    for (const std::string& title : Split(parts[0], '\n')) {
        // Empty lines become entries too and use up a position.
        auto entry = std::make_shared<CTestEntryDllStyle>("/fuzz/libFuzz.so", position++, title);
        entry->ParseName();
        entries.push_back(entry);
    }
    list.SetDllEntries(entries);
    list.SetWorkerEntries({std::make_shared<CTestEntryFidelloStyle>(parts[0].substr(0, 8), 12, nullptr, "", "S")});
    const char* names[] = {"SetupRD.ini", "SetupFactory.ini", "Setup.ini"};
    std::string paths[3];
    for (size_t i = 0; i < 3; ++i) {
        // Short input leaves the remaining paths empty: with one zero byte there are two parts, so
        // only SetupRD.ini is written. Parts after the fourth are ignored.
        if (i + 1 >= parts.size())
            break;
        paths[i] = plat::testing::FuzzScratch::File(names[i]);
        plat::testing::FuzzScratch::WriteFile(paths[i], reinterpret_cast<const uint8_t*>(parts[i + 1].data()),
                                              parts[i + 1].size());
    }
    CLayoutWriter writer(nullptr, &list);
    const std::string text = writer.BuildLayoutFromFiles(paths[0], paths[1], paths[2]);
    // rapidxml parses in place and needs a writable, zero-terminated buffer; the nodes point into
    // it, so it must outlive their use.
    std::vector<char> bytes(text.begin(), text.end());
    bytes.push_back('\0');
    rapidxml::xml_document<char> doc;
    try {
        // Without this flag rapidxml accepts a closing tag whose name differs from the opening
        // one.
        doc.parse<rapidxml::parse_validate_closing_tags>(bytes.data());
    } catch (const rapidxml::parse_error&) {
        __builtin_trap();
    }
    const rapidxml::xml_node<char>* root = doc.first_node();
    // Empty text parses without an error, so a missing root is checked here.
    if (root == nullptr || std::string(root->name(), root->name_size()) != "Layout" || root->next_sibling() != nullptr)
        __builtin_trap();
    return 0;
}
