// The live align-and-stitch dialog (template 228): "Do Test" scans the
// stitch areas with stitching off on a worker thread, analyses the second
// area (cameras B and C) row by row and plots the alignment ("Align", the
// vertical offsets) and stitch ("Stitch", red, the horizontal offsets)
// series under a view of the area; "Make Sheet" makes the printable page of
// random symbols for it.
#pragma once
#include <QDialog>

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <thread>

#include "calport/CalportRecords.h"
#include "controls/PictureViewControl.h"
#include "controls/ValueGraph.h"
#include "errors/QlnResult.h"
#include "livestitch/LiveStitchAnalysis.h"
#include "primetune/dialogs/WorkerWait.h"

class QScrollBar;

namespace primetune {

// The page of symbols: every 8 pixels from (2, 2) a 6 x 6 symbol picked at
// random out of the 65 of the source (20 per row on a 12-pixel pitch, each
// 3 pixels into its cell). Refuses (false) without a source of all 65
// symbols or when the page cannot be allocated.
struct SignsSheetSize {
    double widthInch = 25.0;
    double heightInch = 25.0;
    int dpi = 600;
};
bool MakeSignsPicture(const CPicture& source, CPicture& sheet, const SignsSheetSize& size, uint32_t seed);

class C593_LiveAlignAndStitch_Dialog : public QDialog {
public:
    explicit C593_LiveAlignAndStitch_Dialog(QWidget* parent);
    ~C593_LiveAlignAndStitch_Dialog() override;

    void OnInitDialog();
    int exec() override;
    void OnDoTest();
    void OnRedraw();
    void OnViewChanged(int x, int y);
    // "_Signs.bmp" in the suite's data folder from "Signs.bmp" of the
    // program's folder; the path written, empty when refused.
    std::string MakeSignsSheet();

    CLiveStitchAnalysis* m_pTest = nullptr;  // set by the opener, not owned
    qln::controls::CPictureView_Control* m_PictureView = nullptr;
    qln::controls::CPictureView_Control* m_ReadOutView = nullptr;
    qln::controls::CDouble_Control* m_Graph = nullptr;
    ScannerThreadParameter m_ThreadParameter;
    // The picture column or row of the view's top-left corner that the graph
    // marks (its horizontal offset).
    int m_iGraphOffset = 0;

    CWorkerWait m_wait;
    // Tests: the worker's step (empty: scan and analyse the test object), a
    // fixed seed, the sheet's size, the folders (empty: the program's and the
    // suite's data folder) and the boxes (empty: plat::Notify).
    std::function<QlnResult(CLiveStitchAnalysis&)> m_work;
    std::optional<uint32_t> m_seed;
    SignsSheetSize m_sheetSize;
    std::string m_sourceFolder;
    std::string m_outputFolder;
    std::function<void(const std::string&)> m_box;
    std::function<void(const std::string&)> m_show;

private:
    void SetGraphOffset(double pictureCoordinate);
    std::thread m_worker;
    QScrollBar* m_hBar = nullptr;
    QScrollBar* m_vBar = nullptr;
};

}  // namespace primetune
