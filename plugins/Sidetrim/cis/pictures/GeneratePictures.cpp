// Draws the CIS focus wizard's pictures: the six screw pictures (600 × 200,
// the three CIS modules from above with their six numbered focus screws, one
// of them highlighted; top row CIS B with screw 4 left and screw 3 right,
// bottom row CIS C with screws 6 and 5 and CIS A with screws 1 and 2) and
// the five step icons (32 × 32: empty circle, red cross, green tick,
// counter-clockwise and clockwise arrow). The output depends on nothing but
// this program; the pictures in this folder were written by it and are
// compiled into the plug-in.
//
// usage: sidetrim_pictures <folder>
#include <QColor>
#include <QGuiApplication>
#include <QImage>
#include <QPainter>
#include <QPainterPath>
#include <QPolygonF>

#include <cmath>
#include <cstdio>
#include <string>

namespace {

struct ScrewAt {
    int number;
    QPointF centre;
};

// The modules' bars and where their screws sit (screw number, centre).
const QRectF kCisB(150, 30, 300, 44);
const QRectF kCisC(10, 126, 280, 44);
const QRectF kCisA(310, 126, 280, 44);
const ScrewAt kScrews[6] = {
    {1, {340, 148}}, {2, {560, 148}}, {3, {420, 52}}, {4, {180, 52}}, {5, {260, 148}}, {6, {40, 148}},
};

void Module(QPainter& p, const QRectF& bar, const char* name)
{
    p.setPen(QPen(QColor(40, 40, 40), 2));
    p.setBrush(QColor(170, 176, 186));
    p.drawRoundedRect(bar, 6, 6);
    p.setBrush(QColor(60, 66, 80));
    p.drawRect(bar.adjusted(60, 16, -60, -16));
    p.setPen(QColor(20, 20, 20));
    QFont f = p.font();
    f.setPixelSize(14);
    f.setBold(true);
    p.setFont(f);
    p.drawText(bar.adjusted(0, -24, 0, -bar.height()), Qt::AlignHCenter | Qt::AlignBottom, name);
}

void Screw(QPainter& p, const ScrewAt& s, bool highlighted)
{
    const double r = highlighted ? 15 : 12;
    if (highlighted) {
        p.setPen(Qt::NoPen);
        p.setBrush(QColor(255, 210, 0));
        p.drawEllipse(s.centre, r + 9, r + 9);
    }
    p.setPen(QPen(QColor(30, 30, 30), 2));
    p.setBrush(highlighted ? QColor(230, 40, 40) : QColor(210, 210, 210));
    p.drawEllipse(s.centre, r, r);
    p.setPen(QPen(highlighted ? Qt::white : QColor(30, 30, 30), 2));
    QFont f = p.font();
    f.setPixelSize(highlighted ? 18 : 15);
    f.setBold(true);
    p.setFont(f);
    p.drawText(QRectF(s.centre.x() - r, s.centre.y() - r, 2 * r, 2 * r), Qt::AlignCenter,
               QString::number(s.number));
}

QImage ScrewPicture(int highlighted)
{
    QImage img(600, 200, QImage::Format_RGB32);
    img.fill(QColor(236, 236, 230));
    QPainter p(&img);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(QPen(QColor(200, 200, 194), 1, Qt::DashLine));
    p.drawLine(0, 100, 600, 100);
    Module(p, kCisB, "CIS B");
    Module(p, kCisC, "CIS C");
    Module(p, kCisA, "CIS A");
    for (const ScrewAt& s : kScrews)
        Screw(p, s, s.number == highlighted);
    return img;
}

void ArcArrow(QPainter& p, bool clockwise)
{
    const QColor blue(30, 90, 200);
    p.setPen(QPen(blue, 3.5, Qt::SolidLine, Qt::RoundCap));
    p.setBrush(Qt::NoBrush);
    const QRectF box(6, 6, 20, 20);
    // Qt's angles run counter-clockwise from 3 o'clock, in 1/16 degree.
    const int start = clockwise ? 120 : 60;
    const int span = clockwise ? -270 : 270;
    p.drawArc(box, start * 16, span * 16);
    const double end = (start + span) * M_PI / 180.0;
    const QPointF tip(16 + 10 * std::cos(end), 16 - 10 * std::sin(end));
    // The head points along the arc's direction at its end.
    const double along = end + (clockwise ? -M_PI / 2 : M_PI / 2);
    const QPointF d(std::cos(along), -std::sin(along));
    const QPointF n(-d.y(), d.x());
    QPolygonF head;
    head << tip + d * 6 << tip - d * 3 + n * 6 << tip - d * 3 - n * 6;
    p.setPen(Qt::NoPen);
    p.setBrush(blue);
    p.drawPolygon(head);
}

QImage Icon(int id)
{
    QImage img(32, 32, QImage::Format_ARGB32);
    img.fill(Qt::transparent);
    QPainter p(&img);
    p.setRenderHint(QPainter::Antialiasing);
    switch (id) {
    case 10020:  // empty circle
        p.setPen(QPen(QColor(90, 90, 90), 2.5));
        p.drawEllipse(QRectF(5, 5, 22, 22));
        break;
    case 10021:  // red cross
        p.setPen(QPen(QColor(210, 30, 30), 4.5, Qt::SolidLine, Qt::RoundCap));
        p.drawLine(8, 8, 24, 24);
        p.drawLine(24, 8, 8, 24);
        break;
    case 10022: {  // green tick
        p.setPen(QPen(QColor(20, 160, 40), 4.5, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
        QPainterPath tick;
        tick.moveTo(6, 17);
        tick.lineTo(13, 24);
        tick.lineTo(26, 8);
        p.drawPath(tick);
        break;
    }
    case 10023:
        ArcArrow(p, false);
        break;
    case 10024:
        ArcArrow(p, true);
        break;
    default:
        break;
    }
    return img;
}

}  // namespace

int main(int argc, char** argv)
{
    if (argc != 2) {
        std::fprintf(stderr, "usage: sidetrim_pictures <folder>\n");
        return 2;
    }
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QGuiApplication app(argc, argv);
    const std::string folder = argv[1];
    for (int screw = 1; screw <= 6; ++screw) {
        const std::string path = folder + "/" + std::to_string(10013 + screw) + ".png";
        if (!ScrewPicture(screw).save(QString::fromStdString(path)))
            return 1;
    }
    for (int id = 10020; id <= 10024; ++id) {
        const std::string path = folder + "/" + std::to_string(id) + ".png";
        if (!Icon(id).save(QString::fromStdString(path)))
            return 1;
    }
    return 0;
}
