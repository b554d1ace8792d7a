/*
 * Paints the small icons and the connection picture in code and loads the logo from the program's
 * resources. Each painter function draws in pixel coordinates on a canvas that Render prepares,
 * and the order of the painter table in MakeSmallImages fixes which index shows which icon. The
 * results are pixmaps, so a QGuiApplication must exist before they are made. The logo comes back
 * as a QImage and depends on none of the painters.
 */
#include "app/Pictures.h"

#include <QFile>
#include <QPainter>
#include <QPainterPath>
#include <QPolygonF>

#include "app/JpegImage.h"

namespace glp {
namespace {

constexpr const char* kLogoResource = ":/glimmerpost/logo.jpg";

using Painter = void (*)(QPainter&);

void DrawEnvelope(QPainter& p, const QColor& paper) {
    p.setPen(QPen(QColor(70, 70, 70), 1));
    p.setBrush(paper);
    p.drawRect(QRectF(1.5, 3.5, 13, 9));
    p.drawPolyline(QPolygonF({{1.5, 3.5}, {8, 9}, {14.5, 3.5}}));
}

// 0: fetching: a grey envelope with a small hourglass.
void DrawFetching(QPainter& p) {
    DrawEnvelope(p, QColor(225, 225, 225));
    p.setPen(QPen(QColor(40, 80, 160), 1));
    p.setBrush(QColor(250, 220, 120));
    // The outline passes through (12, 12) twice, which pinches the shape into two triangles, the
    // halves of the hourglass.
    p.drawPolygon(
        QPolygonF({{9.5, 8.5}, {14.5, 8.5}, {12, 12}, {14.5, 15.5}, {9.5, 15.5}, {12, 12}}));
}

// 1: error: red disc with a white cross.
void DrawError(QPainter& p) {
    p.setPen(QPen(QColor(140, 0, 0), 1));
    p.setBrush(QColor(210, 30, 30));
    p.drawEllipse(QRectF(0.5, 0.5, 15, 15));
    p.setPen(QPen(Qt::white, 2.2, Qt::SolidLine, Qt::RoundCap));
    p.drawLine(QPointF(5, 5), QPointF(11, 11));
    p.drawLine(QPointF(11, 5), QPointF(5, 11));
}

// 2: an opened envelope.
void DrawOpened(QPainter& p) {
    p.setPen(QPen(QColor(70, 70, 70), 1));
    p.setBrush(QColor(250, 245, 225));
    p.drawPolygon(QPolygonF({{1.5, 7.5}, {8, 2.5}, {14.5, 7.5}, {14.5, 14.5}, {1.5, 14.5}}));
    p.drawPolyline(QPolygonF({{1.5, 7.5}, {8, 11.5}, {14.5, 7.5}}));
}

// 3: marked for deletion: a waste bin.
void DrawWasteBin(QPainter& p) {
    p.setPen(QPen(QColor(60, 60, 60), 1));
    p.setBrush(QColor(170, 175, 185));
    p.drawPolygon(QPolygonF({{3.5, 4.5}, {12.5, 4.5}, {11.5, 15.5}, {4.5, 15.5}}));
    // The lid and the handle come after the body and use the same pen and brush, so the lid covers
    // the body's upper edge.
    p.drawRect(QRectF(2.5, 2.5, 11, 2));
    p.drawRect(QRectF(6.5, 0.5, 3, 2));
    p.drawLine(QPointF(6.5, 7), QPointF(6.5, 13.5));
    p.drawLine(QPointF(9.5, 7), QPointF(9.5, 13.5));
}

// 4: a question mark (unknown).
void DrawQuestion(QPainter& p) {
    p.setPen(QPen(QColor(30, 60, 140), 1));
    p.setBrush(QColor(200, 215, 245));
    p.drawEllipse(QRectF(0.5, 0.5, 15, 15));
    QFont font;
    // Sized in pixels, not points, so the sign fits the disc whatever the screen's resolution. The
    // text takes the pen's colour.
    font.setPixelSize(12);
    font.setBold(true);
    p.setFont(font);
    p.drawText(QRectF(0, 0, 16, 16), Qt::AlignCenter, QStringLiteral("?"));
}

// 5: header block read: a white envelope with a yellow flap.
void DrawHeaderRead(QPainter& p) {
    DrawEnvelope(p, Qt::white);
    // Only the brush changes; the outline pen is the one DrawEnvelope left, so the flap's edge
    // matches the envelope's.
    p.setBrush(QColor(250, 210, 80));
    p.drawPolygon(QPolygonF({{1.5, 3.5}, {8, 9}, {14.5, 3.5}}));
}

// 6: a green tick.
void DrawTick(QPainter& p) {
    p.setPen(QPen(QColor(20, 140, 40), 2.5, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
    p.drawPolyline(QPolygonF({{2.5, 8.5}, {6.5, 12.5}, {13.5, 3.5}}));
}

// 7: a red flag.
void DrawFlag(QPainter& p) {
    p.setPen(QPen(QColor(60, 60, 60), 1.5));
    p.drawLine(QPointF(3.5, 1), QPointF(3.5, 15.5));
    // Without a pen the cloth gets no grey outline from the pole's pen.
    p.setPen(Qt::NoPen);
    p.setBrush(QColor(220, 40, 40));
    p.drawPolygon(QPolygonF({{4, 2}, {14, 5}, {4, 9}}));
}

// 8: an attachment: a paper clip.
void DrawPaperClip(QPainter& p) {
    p.setPen(QPen(QColor(60, 70, 90), 1.4, Qt::SolidLine, Qt::RoundCap));
    p.setBrush(Qt::NoBrush);
    QPainterPath clip;
    clip.moveTo(10.5, 5);
    clip.lineTo(10.5, 12);
    // Angles count from three o'clock and a negative sweep runs clockwise: this arc goes from
    // (10.5, 12) round the bottom to (5.5, 12). Each arc starts where the line before it ends;
    // otherwise arcTo would add a joining line.
    clip.arcTo(QRectF(5.5, 9.5, 5, 5), 0, -180);
    clip.lineTo(5.5, 3.5);
    clip.arcTo(QRectF(5.5, 1, 7, 5), 180, -180);
    clip.lineTo(12.5, 12.5);
    p.drawPath(clip);
}

// A new pixmap has undefined content, so it is cleared first; the transparent ground lets the
// colour of a selected row show through.
QPixmap Render(int size, Painter paint) {
    QPixmap pixmap(size, size);
    pixmap.fill(Qt::transparent);
    QPainter painter(&pixmap);
    painter.setRenderHint(QPainter::Antialiasing);
    paint(painter);
    return pixmap;
}

}  // namespace

std::array<QPixmap, kSmallImageCount> MakeSmallImages() {
    // The position here is the picture index, so the order must agree with TSmallImage:
    // DrawWasteBin stands at 3, as siMarkedDeleted does. Raising kSmallImageCount needs another
    // painter, since a missing one would be a null pointer.
    constexpr std::array<Painter, kSmallImageCount> painters = {
        DrawFetching,   DrawError, DrawOpened, DrawWasteBin, DrawQuestion,
        DrawHeaderRead, DrawTick,  DrawFlag,   DrawPaperClip};
    std::array<QPixmap, kSmallImageCount> images;
    for (int i = 0; i < kSmallImageCount; ++i) images[i] = Render(kSmallImageSize, painters[i]);
    return images;
}

QPixmap MakeConnectedPicture() {
    return Render(25, [](QPainter& p) {
        // Two plug halves joined: green, the line is up.
        p.setPen(QPen(QColor(20, 100, 30), 1));
        p.setBrush(QColor(60, 180, 75));
        // From 1.5 to 23.5 in both directions, so the disc is centred on 12.5, the middle of the
        // 25-pixel canvas.
        p.drawEllipse(QRectF(1.5, 1.5, 22, 22));
        p.setPen(QPen(Qt::white, 2.4, Qt::SolidLine, Qt::RoundCap));
        p.drawLine(QPointF(6, 12.5), QPointF(19, 12.5));
        p.drawLine(QPointF(9, 8), QPointF(9, 17));
        p.drawLine(QPointF(16, 8), QPointF(16, 17));
    });
}

QImage LoadLogo() {
    QFile file(QString::fromLatin1(kLogoResource));
    if (!file.open(QIODevice::ReadOnly)) return {};
    const QByteArray bytes = file.readAll();
    // The view only borrows from bytes, which lives until decoding is done. Data that cannot be
    // decoded gives a null image too, the same result as a resource that does not open.
    return DecodeJpeg(std::string_view(bytes.constData(), static_cast<size_t>(bytes.size())));
}

}  // namespace glp
