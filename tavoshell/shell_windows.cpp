#include "shell_windows.h"

#include <QAbstractScrollArea>
#include <QApplication>
#include <QEvent>
#include <QGuiApplication>
#include <QScreen>
#include <QScrollArea>

namespace shell {

namespace {

// Qt's own windows (message boxes, file dialogs, menus) place their focus themselves; the desk's
// windows are classes of its own, named T...
bool is_desk_window(const QWidget *w)
{
    const Qt::WindowType type = w->windowType();
    return w->isWindow() && (type == Qt::Window || type == Qt::Dialog) && w->metaObject()->className()[0] != 'Q';
}

// Runs before the window's own showEvent: a window choosing another field wins, and a dialog
// centres itself with the size given here.
class FirstFieldOnShow : public QObject {
public:
    using QObject::QObject;

protected:
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        if (event->type() == QEvent::Show && !event->spontaneous() && watched->isWidgetType()) {
            auto *w = static_cast<QWidget *>(watched);
            if (is_desk_window(w)) {
                // Qt's first size of a window is at most two thirds of the screen. Parts that grew
                // since the last pass of the event loop (texts set at opening) are counted first.
                if (!w->testAttribute(Qt::WA_Resized)) {
                    QCoreApplication::sendPostedEvents(nullptr, QEvent::LayoutRequest);
                    w->resize(w->sizeHint().boundedTo(screen_room(w)).expandedTo(w->minimumSizeHint()));
                }
                if (QWidget *field = first_field(w)) field->setFocus(Qt::TabFocusReason);
            }
        }
        return false;
    }
};

class FitScrollArea : public QScrollArea {
public:
    using QScrollArea::QScrollArea;

    QSize sizeHint() const override { return widget()->sizeHint() + frame(); }
    // The body's least size where the screen has room for it; beyond three quarters of the
    // screen the area scrolls (the rest is the dialog's margins and buttons).
    QSize minimumSizeHint() const override
    {
        const QSize least = widget()->minimumSizeHint() + frame();
        return least.boundedTo(screen_room(window()) * 3 / 4).expandedTo(QScrollArea::minimumSizeHint());
    }

protected:
    // The body's size changes with its texts and fields shown: the dialog's layout must ask again.
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        if (watched == widget() && event->type() == QEvent::LayoutRequest) updateGeometry();
        return QScrollArea::eventFilter(watched, event);
    }

private:
    QSize frame() const { return QSize(2 * frameWidth(), 2 * frameWidth()); }
};

}  // namespace

QSize window_frame(const QWidget *window)
{
    return window->isVisible() ? window->frameGeometry().size() - window->size() : QSize(16, 40);
}

QSize screen_room(const QWidget *window)
{
    QScreen *screen = window->screen() ? window->screen() : QGuiApplication::primaryScreen();
    if (!screen) return QSize(QWIDGETSIZE_MAX, QWIDGETSIZE_MAX);
    return screen->availableGeometry().size() - window_frame(window);
}

void open_windows_on_first_field()
{
    static FirstFieldOnShow *filter = nullptr;
    if (filter) return;
    filter = new FirstFieldOnShow(qApp);
    qApp->installEventFilter(filter);
}

QWidget *first_field(QWidget *window)
{
    for (QWidget *w = window->nextInFocusChain(); w && w != window; w = w->nextInFocusChain())
        if (w->window() == window && (w->focusPolicy() & Qt::TabFocus) && w->isEnabled() && w->isVisibleTo(window))
            return w;
    return nullptr;
}

QWidget *scrolled_where_small(QWidget *body)
{
    auto *area = new FitScrollArea(body->parentWidget());  // in the same window: the tab order stays
    area->setObjectName(body->objectName() + QStringLiteral("Scroll"));
    area->setFrameShape(QFrame::NoFrame);
    area->setWidgetResizable(true);
    area->setFocusPolicy(Qt::NoFocus);  // Tab goes through the fields; the area follows the focus
    area->setWidget(body);
    return area;
}

void mark_focus(QAbstractScrollArea *area)
{
    // Border and padding add up to the same in both states.
    area->setStyleSheet(QStringLiteral("QAbstractScrollArea { border: 1px solid palette(mid); padding: 1px; }"
                                       "QAbstractScrollArea:focus { border: 2px solid palette(highlight); "
                                       "padding: 0px; }"));
}

QColor mixed(const QColor &a, const QColor &b, qreal share)
{
    const QColor x = a.toRgb(), y = b.toRgb();
    auto mix = [share](float p, float q) { return p + (q - p) * share; };
    return QColor::fromRgbF(mix(x.redF(), y.redF()), mix(x.greenF(), y.greenF()), mix(x.blueF(), y.blueF()),
                            mix(x.alphaF(), y.alphaF()));
}

}  // namespace shell
