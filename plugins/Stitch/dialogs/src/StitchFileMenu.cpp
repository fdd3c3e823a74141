// The stitch file operations of the manual stitching dialog.
#include "stitch/StitchFileMenu.h"

#include <QApplication>
#include <QFontMetrics>
#include <QPainter>
#include <QPrinter>

#include <cstdio>
#include <ctime>
#include <memory>

#include "controls/Printing.h"
#include "environment/LegacySettings.h"
#include "environment/PathHelpers.h"
#include "operator/FileDialogs.h"
#include "platform/folders.h"
#include "platform/notify.h"
#include "stitch/StitchDialogs.h"
#include "stitch/StitchStrings.h"

namespace stitch {
namespace {

constexpr const char* kPrintDocumentName = "Printing Stitching Picture";
// The picture takes this share of the page width, so 0.8 leaves a tenth of the width free on
// either side.
constexpr double kPrintShare = 0.8;

void Tell(const std::string& text) { plat::Notify(plat::NotifyKind::Information, kStitchCaption, text); }

// The working folder wins when one is found; otherwise the program path is the starting point, so
// both file dialogs have a folder to begin in.
std::string StartFolder() {
    std::string folder;
    if (FindWorkingFolder(folder))
        return folder;
    GetProgramPath(folder);
    return folder;
}

FileDialogRequest Request(FileDialogRequest::Kind kind, IStitchPictureView& view) {
    FileDialogRequest request;
    request.kind = kind;
    request.parent = view.Window();
    // String 720 in the dialogs' form.
    request.descriptionFilter = "Stitch file (*.con);;Stitch file *_STI.CON (*_sti.con)";
    request.offerAllFiles = true;
    request.defaultSuffix = "con";
    request.folder = StartFolder();
    return request;
}

// The dialog is repainted at once because the caller goes straight on with its work, and show()
// alone would leave the window empty until events are handled. The caller owns the dialog: it
// disappears when the returned pointer is destroyed.
std::unique_ptr<CStitch_Wait_Dialog> ShowWait(QWidget* parent, int text, const char* caption = nullptr) {
    auto wait = std::make_unique<CStitch_Wait_Dialog>(parent);
    wait->SetText(strings::Text(text));
    if (caption)
        wait->setWindowTitle(caption);
    wait->show();
    wait->repaint();
    return wait;
}

}  // namespace

// With a fixed path the name follows the area: area 1 gives STITCH_BC.CON, while an area outside 0
// to 2 gives just STITCH_, which also keeps the table index in range.
std::string DefaultStitchFileName(bool useFixedPath, int area) {
    if (!useFixedPath)
        return strings::Text(strings::kDefaultFileName);
    static const char* const kAreas[] = {"AB.CON", "BC.CON", "CD.CON"};
    return std::string("STITCH_") + (area >= 0 && area <= 2 ? kAreas[area] : "");
}

// A path given by the caller skips the file dialog and leaves the working folder as it is. The
// result is false both for a cancelled choice and for a file that could not be read.
bool OpenStitchFile(IStitchPictureView& view, const std::string& given) {
    std::string path = given;
    if (path.empty()) {
        FileDialogRequest request = Request(FileDialogRequest::Kind::Open, view);
        request.fileName = strings::Text(strings::kDefaultFileName);
        request.fileMustExist = true;
        if (BrowseForOpenFile(request, path) != kDialogOk || path.empty())
            return false;
        SaveWorkingFolder(path);
    }
    // The file is read into a copy, so a failed read leaves the view's own picture as it was. Old
    // messages are dropped first, or they would be shown again with those of this file.
    StitchPicture picture = view.Picture();
    picture.messages.clear();
    std::string error;
    const StitchReadStatus status = ReadStitchFile(path, picture, &error);
    if (status != StitchReadStatus::Loaded) {
        Tell(error);
        return false;
    }
    std::unique_ptr<CStitch_Wait_Dialog> wait = ShowWait(view.Window(), strings::kPleaseWaitLoading);
    for (const std::string& message : picture.messages)
        Tell(message);
    // This has to precede GenerateBitmap: in CStitch_Test_Dialog it marks the picture as coming
    // from a file, which stops GenerateBitmap from working out the sizes from the scanner.
    view.SetFilePath(path);
    // The flag is taken out before the move, after which the local picture may no longer be relied
    // on.
    const bool binary = picture.binary;
    view.Picture() = std::move(picture);
    if (binary) {
        view.SetBinaryFile(true);
        view.HideAlignment();
    }
    view.ZoomOneToOne();
    wait->SetText(strings::Text(strings::kGeneratingPicture));
    view.GenerateBitmap(*wait);
    view.Repaint();
    if (!binary)
        view.SetLoadedFile(true);
    return true;
}

StitchFileHeader MakeStitchFileHeader(const IStitchPictureView& view, const std::string& scannerName,
                                      int firmwareBuild) {
    StitchFileHeader header;
    header.scannerName = scannerName;
    header.firmwareBuild = firmwareBuild;
    std::string fixedPath;
    // The path itself is dropped; the header keeps the flag and the scanner id. A failed read
    // counts as no fixed path, which also makes DefaultStitchFileName fall back to the plain
    // default name.
    if (!ReadFixedPathFile(header.useFixedPath, fixedPath, header.scannerId))
        header.useFixedPath = false;
    header.revisionText = ReadRevisionText(RevisionTextFilePath(plat::ProgramPath()));
    const std::time_t now = std::time(nullptr);
    localtime_r(&now, &header.at);
    header.area = view.StitchArea();
    return header;
}

void SaveStitchFile(IStitchPictureView& view, const std::string& scannerName, int firmwareBuild) {
    if (view.IsLoadedFile()) {
        Tell(strings::Text(strings::kNoSaveOfLoadedFile));
        return;
    }
    const StitchFileHeader header = MakeStitchFileHeader(view, scannerName, firmwareBuild);
    FileDialogRequest request = Request(FileDialogRequest::Kind::Save, view);
    std::string name = DefaultStitchFileName(header.useFixedPath, view.StitchArea());
    // The name is made unique within the folder the dialog will open in. After that only its file
    // name part is proposed, as the folder travels separately in the request.
    MakeUniqueFileName(request.folder, name);
    request.fileName = GetFileNamePart(name);
    request.confirmOverwrite = true;
    std::string path;
    if (BrowseForSaveFile(request, path) != kDialogOk || path.empty())
        return;
    SaveWorkingFolder(path);
    std::string error;
    if (!WriteStitchFile(path, header, view.Picture(), &error))
        Tell(error);
}

// Gives a null image when the picture yields no pixels, and DrawStitchPrint then draws nothing.
QImage StitchPrintImage(const StitchPicture& picture) {
    const std::vector<uint8_t> pixels = GenerateStitchPixels(picture);
    if (pixels.empty())
        return {};
    // This image borrows the vector's memory, and the row length is passed because QImage would
    // otherwise expect rows padded to four bytes. The conversion to RGB makes a copy of its own,
    // which may outlive the vector.
    QImage gray(pixels.data(), picture.width, picture.height, picture.width, QImage::Format_Grayscale8);
    return gray.convertToFormat(QImage::Format_RGB888);
}

void DrawStitchPrint(QPainter& painter, QSize page, const QImage& image, const IStitchPictureView& view) {
    if (image.isNull() || page.isEmpty())
        return;
    const QSize viewSize = view.ViewSize();
    // Printer pixels per picture pixel. A page 5000 wide and an image 1000 wide give 5 * 0.8 = 4,
    // so the print is 4000 wide with 500 free on each side.
    const double s = double(page.width()) / image.width() * kPrintShare;
    const double printWidth = image.width() * s;
    // The height follows the proportions of the view and not of the picture, since the visible
    // part is what gets printed: a 600 by 400 view turns 4000 into about 2667. A view without
    // width prints a square.
    const double printHeight = viewSize.width() > 0 ? printWidth * viewSize.height() / viewSize.width() : printWidth;
    const QRectF target((page.width() - printWidth) / 2, (page.height() - printHeight) / 2, printWidth, printHeight);
    // The part of the picture the view shows: same centre, same zoom.
    const double zoom = view.Zoom() > 0 ? view.Zoom() : 1.0;
    // At zoom 2 a view 600 wide shows 300 picture pixels.
    const double sourceWidth = viewSize.width() / zoom;
    const double sourceHeight = viewSize.height() / zoom;
    const QPointF centre = view.ViewCentre();
    const QRectF source(centre.x() - sourceWidth / 2, centre.y() - sourceHeight / 2, sourceWidth, sourceHeight);
    painter.fillRect(target, Qt::white);
    painter.drawImage(target, image, source);
    const QFontMetrics metrics(painter.font());
    const double textY = target.top() - static_cast<int>(s) * 2 * metrics.height();
    painter.setPen(Qt::black);
    painter.setBackgroundMode(Qt::TransparentMode);
    // ElideNone keeps the whole path, so a long one is cut by the clip rectangle at the page edge
    // instead of being shortened with dots.
    const QString text = metrics.elidedText(QString::fromStdString(view.FilePath()), Qt::ElideNone,
                                            page.width() - static_cast<int>(target.left()));
    painter.setClipRect(QRectF(0, 0, page.width(), page.height()));
    painter.drawText(QRectF(target.left(), textY, page.width() - target.left(), metrics.height()),
                     Qt::AlignLeft | Qt::AlignTop | Qt::TextSingleLine, text);
    painter.setClipping(false);
}

void PrintStitchPicture(IStitchPictureView& view) {
    QPrinter printer;
    if (!qln::controls::ChoosePrinter(printer, view.Window()))
        return;
    const auto fail = [] {
        plat::Notify(plat::NotifyKind::Warning, strings::Text(strings::kPrinterSection),
                     strings::Text(strings::kUnableToPrint));
    };
    printer.setDocName(kPrintDocumentName);
    qln::controls::CPrintDocument document(printer, kPrintDocumentName);
    if (!document.Start()) {
        fail();
        return;
    }
    std::unique_ptr<CStitch_Wait_Dialog> wait =
        ShowWait(view.Window(), strings::kPrinting, strings::Text(strings::kPrinterSection));
    const QImage image = StitchPrintImage(view.Picture());
    // A null image leaves the page blank, but the document is still ended normally below.
    DrawStitchPrint(*document.Painter(), QSize(document.PageWidth(), document.PageHeight()), image, view);
    if (!document.End())
        fail();
}

}  // namespace stitch
