/*
 * Shows HTML in a text browser that takes the place of a placeholder widget and imitates a
 * browser's delayed loading. CreateFromStatic swaps the widget in and navigates to a blank page;
 * once the event loop runs again, the page counts as complete and the text held in m_html is
 * written. SetHtml before that moment only stores its text, afterwards it writes at once. Clicked
 * links do not navigate the view but go through DispatchLink, which separates commands from
 * addresses.
 */
#include "spanlar/windows/XHTMLCtrl.h"

#include <QDesktopServices>
#include <QKeyEvent>
#include <QTimer>

#include <array>
#include <utility>

#include "frontend/scanner_messages.h"
#include "spanlar/windows/TrayDlg.h"

namespace qln::spanlar {

namespace {

struct Accent {
    unsigned char latin1;
    const char* entity;
};
constexpr std::array<Accent, 10> kAccents = {{{0xE0, "&agrave;"},
                                              {0xE1, "&aacute;"},
                                              {0xE8, "&egrave;"},
                                              {0xE9, "&eacute;"},
                                              {0xEC, "&igrave;"},
                                              {0xED, "&iacute;"},
                                              {0xF2, "&ograve;"},
                                              {0xF3, "&oacute;"},
                                              {0xF9, "&ugrave;"},
                                              {0xFA, "&uacute;"}}};

// The values are Latin-1 bytes and Unicode code points alike, so ConvertAccents can use this one
// lookup for both encodings. A byte outside the table gives nullptr and is left to the caller.
const char* EntityOf(unsigned char c) {
    for (const Accent& a : kAccents)
        if (a.latin1 == c)
            return a.entity;
    return nullptr;
}

}  // namespace

CXHTMLCtrl::CXHTMLCtrl() {
    // Without this the browser would follow a clicked link itself and replace the document;
    // anchorClicked is still emitted.
    setOpenLinks(false);
    setOpenExternalLinks(false);
    setReadOnly(true);
    setContextMenuPolicy(Qt::NoContextMenu);
    connect(this, &QTextBrowser::anchorClicked, this, [this](const QUrl& url) { DispatchLink(url.toString()); });
}

// The placeholder is found by its object name, the ID in decimal, among the direct children of
// parent only. False means that nothing was changed. On success the placeholder is deleted, so
// pointers to it must not be used afterwards.
bool CXHTMLCtrl::CreateFromStatic(int id, QWidget* parent) {
    if (!parent)
        return false;
    QWidget* placeholder = parent->findChild<QWidget*>(QString::number(id), Qt::FindDirectChildrenOnly);
    if (!placeholder)
        return false;
    m_id = id;
    const QRect place = placeholder->geometry();
    // isHidden tells whether the widget itself was hidden; isVisible would also be false while the
    // parent is not shown yet. The state is applied again below because setParent hides a widget.
    const bool visible = !placeholder->isHidden();
    delete placeholder;
    setParent(parent);
    setObjectName(QString::number(id));
    setGeometry(place);
    setVisible(visible);
    Navigate(QString::fromLatin1(kBlankPage));
    return true;
}

std::string CXHTMLCtrl::ConvertAccents(const std::string& text) {
    std::string out;
    out.reserve(text.size());
    for (std::size_t i = 0; i < text.size(); ++i) {
        const auto c = static_cast<unsigned char>(text[i]);
        // The letters of U+00E0..U+00FA in UTF-8 are 0xC3 and a second byte.
        if (c == 0xC3 && i + 1 < text.size()) {
            const auto next = static_cast<unsigned char>(text[i + 1]);
            // Adding 0x40 to the second byte gives the code point: 0xC3 0xA8 becomes 0xE8 and so
            // "&egrave;", with both bytes used up. A pair outside the table, such as 0xC3 0xA7, is
            // copied unchanged byte by byte.
            if (next >= 0x80 && next <= 0xBF)
                if (const char* e = EntityOf(static_cast<unsigned char>(0x40 + next))) {
                    out += e;
                    ++i;
                    continue;
                }
        }
        if (const char* e = EntityOf(c))
            out += e;
        else
            out += text[i];
    }
    return out;
}

// Reads the bytes as UTF-8 and falls back to Latin-1, which has a character for every byte. A lone
// 0xE8 is not valid UTF-8 and so comes out as U+00E8.
QString CXHTMLCtrl::TextOf(const std::string& bytes) {
    const QByteArray raw = QByteArray::fromStdString(bytes);
    const QString utf8 = QString::fromUtf8(raw);
    // A replacement character that the bytes did not hold: not UTF-8.
    if (!utf8.contains(QChar::ReplacementCharacter) || raw.contains("\xEF\xBF\xBD"))
        return utf8;
    return QString::fromLatin1(raw);
}

// Returns true when the text was only stored and will appear on completion, false when it was
// written right away.
bool CXHTMLCtrl::SetHtml(const std::string& text, bool convert) {
    m_html = convert ? ConvertAccents(text) : text;
    if (!m_complete)
        return true;
    WriteDocument();
    return false;
}

void CXHTMLCtrl::Navigate(const QString& url) {
    m_complete = false;
    // Each navigation gets its own number. If Navigate is called twice before the event loop runs,
    // the first callback finds a newer number and does nothing, so completion is reported once,
    // for the latest page.
    const int navigation = ++m_navigation;
    if (url.compare(QLatin1String(kBlankPage), Qt::CaseInsensitive) == 0)
        clear();
    else
        setSource(QUrl::fromUserInput(url));
    // The page is "loaded" once the event loop runs again, as a browser
    // reports its document complete after the navigation call returns.
    QTimer::singleShot(0, this, [this, navigation] {
        if (navigation == m_navigation)
            OnDocumentComplete();
    });
}

void CXHTMLCtrl::OnDocumentComplete() {
    // Set before the signal, so a handler that calls SetHtml has its text written at once.
    m_complete = true;
    // Replaces whatever Navigate loaded with m_html, also when the address was not the blank page.
    WriteDocument();
    emit documentCompleted();
}

void CXHTMLCtrl::WriteDocument() {
    clear();
    setHtml(TextOf(m_html));
}

// The prefix is compared without regard to case and cut off: "APP:status" passes on "status". True
// means the link was a command, even if no onCommand handler is set; other addresses go to
// onOpenUrl or else to the desktop's handler.
bool CXHTMLCtrl::DispatchLink(const QString& address) {
    if (address.left(4).compare(QLatin1String("app:"), Qt::CaseInsensitive) == 0) {
        const std::string command = address.mid(4).toStdString();
        if (onCommand)
            onCommand(m_id, kLinkCommand, command);
        return true;
    }
    const QUrl url(address);
    if (onOpenUrl)
        onOpenUrl(url);
    else
        QDesktopServices::openUrl(url);
    return false;
}

void CXHTMLCtrl::keyPressEvent(QKeyEvent* event) {
    if (event->key() == Qt::Key_F1) {
        if (onHelpTopic) {
            onHelpTopic(kStatusHelpTopic);
        } else {
            // The main window is found through the page that holds the view.
            for (QWidget* w = parentWidget(); w; w = w->parentWidget())
                if (auto* page = qobject_cast<CPropertyPage*>(w); page && page->TrayWindow()) {
                    CTrayDlg* tray = page->TrayWindow();
                    // Queued, so the help message is handled after this key event has returned.
                    // With tray as the context object the call is dropped if the window is
                    // destroyed first.
                    QMetaObject::invokeMethod(
                        tray,
                        [tray] {
                            tray->Tray().OnMessage(frontend::kHelpTopicMessage, 0,
                                                   static_cast<uint32_t>(kStatusHelpTopic));
                        },
                        Qt::QueuedConnection);
                    break;
                }
        }
    }
    // The browser still receives every key, F1 included, so scrolling and link navigation keep
    // working.
    QTextBrowser::keyPressEvent(event);
}

void CXHTMLCtrl::contextMenuEvent(QContextMenuEvent* event) { event->accept(); }

}  // namespace qln::spanlar
