// The wait window that stays up while a run ends, the small off-screen
// drawing surface copied onto the page, and the light-path indicator drawn
// on it.
#pragma once
#include "controls/Gdi.h"

#include <QDialog>
#include <QImage>
#include <QPen>

#include <memory>

class QLabel;
class QPainter;

namespace qln::lensguide {

// "Wait": modeless; Escape and the window's own close do nothing, only its
// owner closes it (CloseByOwner).
class CWait_Dialog : public QDialog {
public:
    explicit CWait_Dialog(QWidget* parent = nullptr);
    void reject() override {}
    void CloseByOwner();
    QLabel* Text() const { return m_text; }

protected:
    void closeEvent(QCloseEvent* event) override;

private:
    QLabel* m_text = nullptr;
};

class CCAWControle {
public:
    CCAWControle() = default;
    virtual ~CCAWControle();
    CCAWControle(const CCAWControle&) = delete;
    CCAWControle& operator=(const CCAWControle&) = delete;

    virtual void Draw();
    bool SetPosition(int left, int top, int width, int height, QPainter* pageDC);
    bool CreateSurface(QPainter* pageDC);
    void Render() { Draw(); }
    void Paint(QPainter* targetDC);
    void TakeBackgroundColour(int x, int y, QPainter* pageDC);
    void SetPen(QPainter* dc, int style, controls::COLORREF colour, int width);
    void SetBrush(QPainter* dc, controls::COLORREF colour);
    const QImage& Surface() const { return m_image; }

    controls::COLORREF m_crBackground = 0;
    bool m_bVisible = false;
    int m_iLeft = -1, m_iTop = -1;
    int m_iWidth = -1, m_iHeight = -1;
    struct {
        int left = -1, top = -1, right = -1, bottom = -1;
    } m_rcPaint;

protected:
    // The memory DC on the surface; null before a surface exists.
    QPainter* MemDC() const { return m_pMemDC.get(); }

private:
    void EndMemDC();
    QImage m_image;
    std::unique_ptr<QPainter> m_pMemDC;
    QPen m_pen;
    QBrush m_brush;
};

// Where the indicator's lines lie: their heights at W / 10 and W * 9 / 10,
// which halves are shaded, and the band's rows.
struct CLightPathGeometry {
    int bandTop = 0, bandBottom = 0;  // a and e
    int leftX = 0, leftY = 0, rightX = 0, rightY = 0;
    bool leftMarked = false, rightMarked = false;
    int yA = 0, yB = 0;
};
CLightPathGeometry LightPathGeometry(int W, int H, int leftValue, int leftEdge, int rightValue, int rightEdge,
                                     int scale);

class CLightPathControle : public CCAWControle {
public:
    void SetScale(int scale) { m_iScale = scale; }
    void SetLeft(int value, int edge)
    {
        m_iLeftValue = value;
        m_iLeftEdge = edge;
    }
    void SetRight(int value, int edge)
    {
        m_iRightValue = value;
        m_iRightEdge = edge;
    }
    void Draw() override;

    int m_iLeftValue = 0;
    int m_iRightValue = 7499;
    int m_iScale = 7500;
    int m_iLeftEdge = 0;
    int m_iRightEdge = 0;
};

}  // namespace qln::lensguide
