// Draws the OTAC adjustment wizard's six photographs (400 × 400, 24 bits):
// the original guide seen from the side with the OTAC (the thickness
// sensor's arm), the profile, the clicker and the sensor's LED as each step
// wants them. The output depends on nothing but this program; the pictures
// in this folder were written by it and are compiled into the plug-in.
//
// usage: guidecheck_pictures <folder>
#include <QColor>
#include <QGuiApplication>
#include <QImage>
#include <QPainter>
#include <QPainterPath>
#include <QPolygonF>

#include <cstdio>

namespace {

struct Scene {
    int id;
    int otacLift;      // 0 lowest, 100 highest
    int profileDrop;   // 0 up, 60 pushed down to its stop
    bool ledOn;
    bool clickerPressed;
    bool screwdriver;
    int arrow;         // -1 down, 0 none, 1 up
    const char* arrowAt;  // "otac", "profile", "clicker"
};

void Arrow(QPainter& p, QPointF from, QPointF to)
{
    p.setPen(QPen(QColor(220, 30, 30), 7, Qt::SolidLine, Qt::RoundCap));
    p.drawLine(from, to);
    const QPointF d = (to - from) / std::hypot(to.x() - from.x(), to.y() - from.y());
    const QPointF n(-d.y(), d.x());
    QPolygonF head;
    head << to + d * 6 << to - d * 20 + n * 14 << to - d * 20 - n * 14;
    p.setPen(Qt::NoPen);
    p.setBrush(QColor(220, 30, 30));
    p.drawPolygon(head);
}

QImage Draw(const Scene& s)
{
    QImage image(400, 400, QImage::Format_RGB888);
    image.fill(QColor(214, 218, 222));
    QPainter p(&image);
    p.setRenderHint(QPainter::Antialiasing);
    // The paper path's guide plate and the rollers below it.
    p.setPen(QPen(QColor(60, 60, 66), 2));
    p.setBrush(QColor(150, 156, 164));
    p.drawRect(20, 300, 360, 26);
    p.setBrush(QColor(40, 40, 44));
    for (int x : {70, 200, 330})
        p.drawEllipse(QPointF(x, 340), 16, 16);
    // The OTAC: an arm on a hinge at the left, lifted by up to 100 pixels.
    const double lift = s.otacLift;
    p.save();
    p.translate(60, 290);
    p.rotate(-lift * 0.25);
    p.setBrush(QColor(90, 110, 150));
    p.drawRoundedRect(QRectF(0, -22, 250, 22), 6, 6);
    p.restore();
    p.setBrush(QColor(30, 30, 30));
    p.drawEllipse(QPointF(60, 290), 9, 9);
    // The profile: a block that slides down to its stop on the arm.
    const double profileY = 120 + s.profileDrop;
    p.setBrush(QColor(236, 186, 70));
    p.drawRect(QRectF(250, profileY, 60, 40));
    p.setBrush(QColor(120, 120, 120));
    p.drawRect(QRectF(268, 60, 24, profileY - 60));
    // The clicker on the right and the sensor's LED above it.
    p.setBrush(QColor(70, 70, 76));
    p.drawRect(330, 160, 40, 70);
    p.setBrush(s.clickerPressed ? QColor(180, 40, 40) : QColor(220, 80, 80));
    p.drawRect(QRectF(338, s.clickerPressed ? 140 : 126, 24, s.clickerPressed ? 20 : 34));
    p.setBrush(s.ledOn ? QColor(40, 230, 60) : QColor(60, 72, 60));
    p.drawEllipse(QPointF(350, 60), 18, 18);
    if (s.ledOn) {
        p.setPen(QPen(QColor(120, 255, 120), 3));
        for (int a = 0; a < 8; ++a) {
            const double r = a * 3.14159265 / 4;
            p.drawLine(QPointF(350 + 24 * std::cos(r), 60 + 24 * std::sin(r)),
                       QPointF(350 + 34 * std::cos(r), 60 + 34 * std::sin(r)));
        }
    }
    p.setPen(QPen(QColor(20, 20, 20), 1));
    p.setFont(QFont("Sans", 12));
    p.drawText(QRectF(300, 90, 100, 20), Qt::AlignCenter, "LED");
    p.drawText(QRectF(60, 250, 120, 20), Qt::AlignLeft, "OTAC");
    p.drawText(QRectF(230, 30, 120, 20), Qt::AlignLeft, "Profile");
    p.drawText(QRectF(320, 236, 80, 20), Qt::AlignCenter, "Clicker");
    if (s.screwdriver) {
        // The thickness sensor's adjusting screw turned with a screwdriver.
        p.setPen(QPen(QColor(30, 30, 30), 2));
        p.setBrush(QColor(200, 200, 200));
        p.drawRect(150, 120, 10, 120);
        p.setBrush(QColor(40, 90, 200));
        p.drawRoundedRect(138, 60, 34, 64, 8, 8);
        p.setPen(QPen(QColor(220, 30, 30), 5));
        p.setBrush(Qt::NoBrush);
        p.drawArc(QRectF(120, 150, 70, 40), 30 * 16, 300 * 16);
    }
    if (s.arrow != 0) {
        QPointF at(180, 180);
        if (std::string(s.arrowAt) == "profile") at = QPointF(220, 150);
        if (std::string(s.arrowAt) == "clicker") at = QPointF(300, 130);
        Arrow(p, at + QPointF(0, s.arrow * 45), at - QPointF(0, s.arrow * 45));
    }
    p.end();
    return image;
}

}  // namespace

int main(int argc, char** argv)
{
    if (argc != 2) {
        std::fprintf(stderr, "usage: guidecheck_pictures <folder>\n");
        return 2;
    }
    ::setenv("QT_QPA_PLATFORM", "offscreen", 0);
    QGuiApplication app(argc, argv);
    const Scene scenes[] = {
        {22009, 100, 0, true, false, false, 1, "otac"},
        {22008, 100, 60, true, false, false, -1, "profile"},
        {22010, 100, 60, true, false, true, 0, ""},
        {22014, 100, 60, false, true, false, -1, "clicker"},
        {22013, 100, 60, true, true, false, 1, "otac"},
        {22012, 0, 60, false, true, false, -1, "otac"},
    };
    for (const Scene& s : scenes) {
        const QString path = QString("%1/%2.png").arg(argv[1]).arg(s.id);
        if (!Draw(s).save(path, "PNG")) {
            std::fprintf(stderr, "cannot write %s\n", path.toLocal8Bit().constData());
            return 1;
        }
    }
    return 0;
}
