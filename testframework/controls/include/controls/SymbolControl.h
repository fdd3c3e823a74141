// A small status box: a button-face coloured field with one test symbol in
// its centre (1 a green tick, 2 a red cross, 0 nothing; the other kinds of
// the shared symbol drawing work too). Its users set the state and call
// Redraw.
#pragma once
#include <memory>

#include "controls/BasicTestControl.h"
#include "controls/SymbolPainter.h"

namespace qln::controls {

class CSymbolControl : public CBasicTestControl {
public:
    static constexpr int kDefaultSymbolSize = 6;

    explicit CSymbolControl(QWidget* parent = nullptr) : CBasicTestControl(parent) {}
    ~CSymbolControl() override = default;

    bool DrawTest(QPainter* dc, int width, int height) override;

    int m_iState = 0;
    int m_iSymbolSize = kDefaultSymbolSize;

private:
    // Made at the first drawing.
    std::unique_ptr<CSymbolPainter> m_pSymbolDrawer;
};

}  // namespace qln::controls
