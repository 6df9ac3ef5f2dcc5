// Viewer tool-bar pictograms drawn by code at whatever size and device pixel ratio the tool bar
// asks for, in the colours of the palette (so that they stay sharp at 2x and visible on a dark
// tool bar), and the blinking alarm sign.
#pragma once

#include <QIcon>
#include <QIconEngine>
#include <QPixmap>

class TPictogram : public QIconEngine {
public:
    // 'p' print, 's' printer setup, 'c' clipboard, 'a' autoprint setup, 'z' undo zoom,
    // 't' table program, 'x' exit.
    explicit TPictogram(char kind) : kind_(kind) {}
    static QIcon icon(char kind) { return QIcon(new TPictogram(kind)); }

    void paint(QPainter *painter, const QRect &rect, QIcon::Mode mode, QIcon::State state) override;
    QPixmap pixmap(const QSize &size, QIcon::Mode mode, QIcon::State state) override;
    QPixmap scaledPixmap(const QSize &size, QIcon::Mode mode, QIcon::State state, qreal scale) override;
    QIconEngine *clone() const override { return new TPictogram(kind_); }
    QString key() const override { return QStringLiteral("TPictogram"); }

private:
    char kind_;
};

// The warning sign that blinks while a column is in alarm, for a screen of that pixel ratio.
QPixmap alarm_picture(qreal ratio);
