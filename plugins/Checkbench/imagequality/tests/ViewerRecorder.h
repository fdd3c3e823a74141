// Takes the place of the desktop's viewer in tests: the handler of "file"
// URLs that QDesktopServices::openUrl calls, recording every path it opens.
#pragma once
#include <QDesktopServices>
#include <QObject>
#include <QUrl>

#include <string>
#include <vector>

namespace qlntest {

class ViewerRecorder : public QObject {
    Q_OBJECT
public:
    ViewerRecorder() { QDesktopServices::setUrlHandler("file", this, "Open"); }
    ~ViewerRecorder() override { QDesktopServices::unsetUrlHandler("file"); }
    std::vector<std::string> opened;

public slots:
    void Open(const QUrl& url) { opened.push_back(url.toLocalFile().toStdString()); }
};

}  // namespace qlntest
