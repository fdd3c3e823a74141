// A short HTML text in place of a placeholder widget of a page. Links whose
// address begins with "app:" are commands for the owner, never followed.
#pragma once

#include <QTextBrowser>
#include <QUrl>

#include <functional>
#include <string>

namespace qln::spanlar {

class CXHTMLCtrl : public QTextBrowser {
    Q_OBJECT
public:
    // The notification code of a clicked "app:" link.
    static constexpr int kLinkCommand = 11;
    // The help topic F1 asks for ("#Status").
    static constexpr int kStatusHelpTopic = 3;
    static constexpr char kBlankPage[] = "about:blank";

    CXHTMLCtrl();

    // Takes the place, geometry and id of the parent's widget named `id`,
    // which is removed; false (nothing made) when the parent has none.
    bool CreateFromStatic(int id, QWidget* parent);
    // The text as bytes (UTF-8 or Latin-1); with `convert` the accented
    // letters become entities. Written at once when the document is
    // complete, else when it completes; true when only stored.
    bool SetHtml(const std::string& text, bool convert);
    // "about:blank" or a local file; the document completes on the event loop.
    void Navigate(const QString& url);

    int ControlId() const { return m_id; }
    const std::string& StoredHtml() const { return m_html; }
    bool IsDocumentComplete() const { return m_complete; }

    // A clicked link's address: "app:" links (any case) go to the owner, the
    // rest to the desktop. True when the owner got it.
    bool DispatchLink(const QString& address);

    // The owner's command handler: (control id, code 11, the text behind "app:").
    std::function<void(int id, int code, const std::string& text)> onCommand;
    // Where F1 goes (null: the main window's in-process help-topic message).
    std::function<void(int topic)> onHelpTopic;
    // Other links (null: QDesktopServices::openUrl).
    std::function<void(const QUrl& url)> onOpenUrl;

    // The ten accented letters of the Latin-1 code page as entities; the
    // same letters in UTF-8 too. Nothing else changes.
    static std::string ConvertAccents(const std::string& text);
    // The bytes as the view shows them: UTF-8 when they are, else Latin-1.
    static QString TextOf(const std::string& bytes);

signals:
    void documentCompleted();

protected:
    void keyPressEvent(QKeyEvent* event) override;
    void contextMenuEvent(QContextMenuEvent* event) override;

private:
    void OnDocumentComplete();
    void WriteDocument();

    std::string m_html;
    bool m_complete = false;
    int m_id = 0;
    int m_navigation = 0;
};

}  // namespace qln::spanlar
