// How the desk program's windows meet screens, themes and the keyboard: the room a screen gives a
// window, the field a window opens on, a focus mark that reads in any theme, and colours mixed
// from the palette instead of fixed ones.
#ifndef TAVOSHELL_SHELL_WINDOWS_H
#define TAVOSHELL_SHELL_WINDOWS_H

#include <QColor>
#include <QSize>

class QAbstractScrollArea;
class QWidget;

namespace shell {

// The frame a window's title bar and borders add; estimated for a window not shown yet.
QSize window_frame(const QWidget *window);
// The largest client size the window's screen has room for (its available area, less the frame).
QSize screen_room(const QWidget *window);

// From now on every window of the desk opens with the focus on its first field (the first
// enabled, visible control that Tab reaches), also a window shown again: a reused window must
// not take typing into the field the user left last time. A window that asks for another field
// when it shows still gets it. A window the user has not sized yet opens at the size its layout
// asks for, as far as the screen has room. Qt's own boxes and file dialogs keep their own ways.
// Idempotent.
void open_windows_on_first_field();
// body (a child of its window) in an area that scrolls only where the screen is too small for it
// (a dialog of many fields on an 800 x 600 screen); where there is room it asks for the body's
// whole size.
QWidget *scrolled_where_small(QWidget *body);
// The first field of window in its tab order, or nullptr.
QWidget *first_field(QWidget *window);

// A frame in the palette's highlight colour while the area has the focus, in its mid colour
// otherwise; the content does not move between the two.
void mark_focus(QAbstractScrollArea *area);

// share of b mixed into a (0 = a, 1 = b).
QColor mixed(const QColor &a, const QColor &b, qreal share);

}  // namespace shell

#endif
