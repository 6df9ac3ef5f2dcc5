// Viewer tool-bar pictograms (see TPictogram.h).
#include "TPictogram.h"

#include <QApplication>
#include <QPainter>
#include <QPalette>

// Draws the pictogram that kind_ selects into rect; an unknown letter gives the table. The
// painter's state is saved and restored, so the caller's pen, brush and scale survive.
void TPictogram::paint(QPainter *p, const QRect &rect, QIcon::Mode mode, QIcon::State)
{
    const QPalette pal = QApplication::palette();
    // Only the disabled state has colours of its own; normal, active and selected look alike.
    const QPalette::ColorGroup group = mode == QIcon::Disabled ? QPalette::Disabled : QPalette::Active;
    // Lines in the tool bar's text colour, bodies between it and the button's, paper in the
    // base colour: the pictogram keeps its contrast in a light and a dark theme.
    const QColor ink = pal.color(group, QPalette::ButtonText), button = pal.color(group, QPalette::Button);
    const QColor paper = pal.color(group, QPalette::Base);
    // One third ink and two thirds button: ink 0 on button 240 gives 160.
    const QColor body = QColor((ink.red() + 2 * button.red()) / 3, (ink.green() + 2 * button.green()) / 3,
                               (ink.blue() + 2 * button.blue()) / 3);
    // Text lighter than the button means a dark theme, which gets the brighter accent colours.
    const bool dark = ink.lightness() > button.lightness();
    const QColor blue = dark ? QColor(110, 170, 255) : QColor(30, 90, 170);
    const QColor green = dark ? QColor(90, 210, 90) : QColor(0, 140, 0);
    const QColor red = dark ? QColor(255, 90, 90) : QColor(200, 0, 0);
    p->save();
    p->setRenderHint(QPainter::Antialiasing);
    p->translate(rect.topLeft());
    // The move comes before the scaling, so the offset stays in the caller's units. Pen widths
    // scale too: 1.5 becomes 3 in a 48 x 48 rectangle.
    p->scale(rect.width() / 24.0, rect.height() / 24.0);  // drawn on a 24 x 24 grid
    p->setPen(QPen(ink, 1.5));
    switch (kind_) {
    case 'p':  // printer
        // The order makes the picture: the body covers the lower edge of the upper sheet, and the
        // second sheet then covers the body.
        p->setBrush(paper);
        p->drawRect(QRectF(7, 3, 10, 7));
        p->setBrush(body);
        p->drawRoundedRect(QRectF(3, 9, 18, 9), 2, 2);
        p->setBrush(paper);
        p->drawRect(QRectF(7, 15, 10, 6));
        break;
    case 's':  // printer setup
        p->setBrush(body);
        p->drawRoundedRect(QRectF(3, 9, 18, 9), 2, 2);
        p->setPen(QPen(blue, 2.5));
        p->drawLine(QLineF(14, 4, 20, 10));
        // The body brush is still set, so the ring is filled and hides the printer's outline
        // behind it.
        p->drawEllipse(QPointF(12, 13), 3, 3);
        break;
    case 'c':  // clipboard
        p->setBrush(QColor(200, 160, 100));
        p->drawRoundedRect(QRectF(4, 4, 16, 18), 2, 2);
        p->setBrush(paper);
        p->drawRect(QRectF(7, 7, 10, 12));
        p->setPen(QPen(red, 1.5));
        p->drawPolyline(QPolygonF({QPointF(8, 16), QPointF(11, 12), QPointF(13, 14), QPointF(16, 9)}));
        break;
    case 'a':  // autoprint setup
        p->setBrush(body);
        p->drawRoundedRect(QRectF(3, 9, 18, 9), 2, 2);
        p->setPen(QPen(green, 2.5));
        p->drawLine(QLineF(8, 5, 11, 8));
        p->drawLine(QLineF(11, 8, 17, 2));
        break;
    case 'z':  // undo zoom
        p->setPen(QPen(ink, 2));
        // Without a brush the lens stays clear and the tool bar shows through.
        p->setBrush(Qt::NoBrush);
        p->drawEllipse(QPointF(10, 10), 6, 6);
        p->drawLine(QLineF(14.5, 14.5, 21, 21));
        p->drawLine(QLineF(7, 10, 13, 10));
        break;
    case 'x':  // exit
        p->setPen(QPen(ink, 3, Qt::SolidLine, Qt::RoundCap));
        p->drawLine(QLineF(6, 6, 18, 18));
        p->drawLine(QLineF(18, 6, 6, 18));
        break;
    default:  // table program
        p->setBrush(paper);
        p->drawRect(QRectF(3, 4, 18, 16));
        p->drawLine(QLineF(3, 9, 21, 9));
        p->drawLine(QLineF(9, 4, 9, 20));
        p->drawLine(QLineF(15, 4, 15, 20));
        p->drawLine(QLineF(3, 14, 21, 14));
        break;
    }
    p->restore();
}

QPixmap TPictogram::pixmap(const QSize &size, QIcon::Mode mode, QIcon::State state)
{
    return scaledPixmap(size, mode, state, 1.0);
}

// size is in device pixels already: the pictogram is drawn at all of them.
QPixmap TPictogram::scaledPixmap(const QSize &size, QIcon::Mode mode, QIcon::State state, qreal scale)
{
    QPixmap pm(size);
    // A new pixmap has undefined content, so it must be cleared before drawing.
    pm.fill(Qt::transparent);
    {
        // The block ends the painter before the pixmap is changed and returned.
        QPainter p(&pm);
        paint(&p, QRect(QPoint(0, 0), pm.size()), mode, state);
    }
    // Set only after drawing: with a ratio of 2 set earlier, the painter would count in logical
    // units and a 48-pixel rectangle would run over the edge. Now those 48 pixels show as 24.
    pm.setDevicePixelRatio(scale);
    return pm;
}

// A warning triangle of 28 x 24 logical units; a ratio of 1.5 gives 42 x 36 pixels. Its colours
// are fixed and do not follow the theme.
QPixmap alarm_picture(qreal ratio)
{
    QPixmap pm(QSize(28, 24) * ratio);
    pm.fill(Qt::transparent);
    {
        QPainter p(&pm);
        p.setRenderHint(QPainter::Antialiasing);
        p.scale(ratio, ratio);
        p.setPen(QPen(QColor(120, 0, 0), 1.5));
        p.setBrush(QColor(230, 30, 30));
        p.drawPolygon(QPolygonF({QPointF(14, 1.5), QPointF(26.5, 22.5), QPointF(1.5, 22.5)}));
        p.setPen(QPen(Qt::white, 3, Qt::SolidLine, Qt::RoundCap));
        p.drawLine(QPointF(14, 8), QPointF(14, 15));
        // With the round cap, a single point drawn by the 3-unit pen becomes the dot of the
        // exclamation mark.
        p.drawPoint(QPointF(14, 19));
    }
    pm.setDevicePixelRatio(ratio);
    return pm;
}
