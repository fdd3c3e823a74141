// Fuzz target: the Status page's HTML view and message document. The first
// byte picks the path: 0 a text through SetHtml with convert (no letter of
// the entity table may stay), 1 a link address through the dispatch (only
// "app:" addresses reach the owner, and all of them do), 2 error texts (one
// a line, a code from the next four bytes of each) into the document, each
// written as it came behind its own numbers.
#include <QApplication>

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>

#include "spanlar/windows/StatusPage.h"
#include "spanlar/windows/XHTMLCtrl.h"

namespace {

using namespace qln::spanlar;

QApplication& App() {
    static int argc = 1;
    static char name[] = "fuzz_status_html";
    static char* argv[] = {name, nullptr};
    static QApplication* app = [] {
        ::setenv("QT_QPA_PLATFORM", "offscreen", 1);
        return new QApplication(argc, argv);
    }();
    return *app;
}

CXHTMLCtrl& View() {
    static CXHTMLCtrl* view = [] {
        auto* v = new CXHTMLCtrl;
        v->Navigate(CXHTMLCtrl::kBlankPage);
        QCoreApplication::processEvents();
        v->onOpenUrl = [](const QUrl&) {};
        return v;
    }();
    return *view;
}

bool IsAccent(unsigned char c) {
    for (unsigned char a : {0xE0, 0xE1, 0xE8, 0xE9, 0xEC, 0xED, 0xF2, 0xF3, 0xF9, 0xFA})
        if (c == a)
            return true;
    return false;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    App();
    if (size < 1 || size > 4096)
        return 0;
    const std::string rest(reinterpret_cast<const char*>(data + 1), size - 1);
    CXHTMLCtrl& view = View();
    switch (data[0] % 3) {
    case 0: {
        view.SetHtml(rest, true);
        for (char c : view.StoredHtml())
            if (IsAccent(static_cast<unsigned char>(c)))
                std::abort();
        view.SetHtml(rest, false);
        if (view.StoredHtml() != rest)
            std::abort();
        break;
    }
    case 1: {
        int commands = 0;
        std::string got;
        view.onCommand = [&](int, int code, const std::string& text) {
            ++commands;
            got = text;
            if (code != CXHTMLCtrl::kLinkCommand)
                std::abort();
        };
        const QString address = QString::fromUtf8(rest);
        const bool app = address.left(4).compare(QLatin1String("app:"), Qt::CaseInsensitive) == 0;
        if (view.DispatchLink(address) != app || commands != (app ? 1 : 0))
            std::abort();
        if (app && got != address.mid(4).toStdString())
            std::abort();
        view.onCommand = nullptr;
        break;
    }
    default: {
        SpanlarErrList errors;
        std::size_t at = 0;
        while (at < rest.size() && errors.size() < 16) {
            const std::size_t end = std::min(rest.find('\n', at), rest.size());
            uint32_t code = 0;
            std::memcpy(&code, rest.data() + at, std::min<std::size_t>(4, end - at));
            errors.push_back(std::make_unique<CSpanlarErrObject>(rest.substr(at, end - at), code));
            at = end + 1;
        }
        const std::string document = BuildStatusDocument(errors, {"FF00FFx"}, true, false);
        for (const auto& e : errors) {
            const std::string row = "<b>&bull; </b>" + std::to_string(ModulePartOf(e->Code())) + "-" +
                                    std::to_string(ErrorNumberOf(e->Code())) + " : " + e->Text() + "</td></tr>";
            if (document.find(row) == std::string::npos)
                std::abort();
        }
        break;
    }
    }
    return 0;
}
