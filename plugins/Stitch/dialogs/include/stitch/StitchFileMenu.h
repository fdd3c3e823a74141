// The manual stitching dialog's three file operations (Open, Save, Print)
// over the picture holder the dialog implements.
#pragma once
#include <QImage>
#include <QPointF>
#include <QSize>

#include <string>

#include "stitch/StitchFile.h"

class QPainter;
class QWidget;

namespace stitch {

class CStitch_Wait_Dialog;

// What the file operations need of the dialog that shows a stitch picture.
class IStitchPictureView {
public:
    virtual ~IStitchPictureView() = default;
    virtual QWidget* Window() = 0;
    virtual StitchPicture& Picture() = 0;
    // Set by opening a text-headed file: such a file is not saved under a new name.
    virtual bool IsLoadedFile() const = 0;
    virtual void SetLoadedFile(bool loaded) = 0;
    virtual void SetBinaryFile(bool binary) = 0;
    // The stitch area shown: 0 AB, 1 BC, 2 CD.
    virtual int StitchArea() const = 0;
    // The path printed above the picture.
    virtual void SetFilePath(const std::string& path) = 0;
    virtual std::string FilePath() const = 0;
    // Hides button 1005 "&Alignment" (a binary file cannot be aligned).
    virtual void HideAlignment() = 0;
    // "Zoom 1:1".
    virtual void ZoomOneToOne() = 0;
    // Draws the picture's bitmap, telling `progress` how far it is.
    virtual void GenerateBitmap(CStitch_Wait_Dialog& progress) = 0;
    virtual void Repaint() = 0;
    // The picture point at the view's centre, its zoom (view pixels per
    // picture pixel) and the view's size.
    virtual QPointF ViewCentre() const = 0;
    virtual double Zoom() const = 0;
    virtual QSize ViewSize() const = 0;
};

// The default file name of a save: "STITCH_AB.CON", "STITCH_BC.CON",
// "STITCH_CD.CON" (area 0, 1, 2; "STITCH_" for another) with the fixed path
// in use, else ".con".
std::string DefaultStitchFileName(bool useFixedPath, int area);

// Open: a file the operator picks in the working folder (or `path` when
// given, as the dialog's start for a file does); true when a file was loaded.
bool OpenStitchFile(IStitchPictureView& view, const std::string& path = std::string());
// The header of a save now: the scanner's display name and firmware build,
// the fixed-path settings (in use, the scanner folder name), the host
// program's revision text, the local date and time and the view's area.
StitchFileHeader MakeStitchFileHeader(const IStitchPictureView& view, const std::string& scannerName,
                                      int firmwareBuild);
// Save: refused after opening a text-headed file (string 735); else the
// operator picks the file, proposed unique in the working folder, and it is
// written with MakeStitchFileHeader's header.
void SaveStitchFile(IStitchPictureView& view, const std::string& scannerName, int firmwareBuild);
// Print: the printer the operator chooses gets one page "Printing Stitching
// Picture" with the part of the picture the view shows.
void PrintStitchPicture(IStitchPictureView& view);

// The whole picture as a 24-bit bitmap of its size.
QImage StitchPrintImage(const StitchPicture& picture);
// Draws the print on a page of `page` device pixels: the part of `image` the
// view shows, 0.8 of the page wide and centred, the file path above it at
// the left edge, cut at the right margin.
void DrawStitchPrint(QPainter& painter, QSize page, const QImage& image, const IStitchPictureView& view);

}  // namespace stitch
