#include "platform/ScreenCopy.h"

#include <QGuiApplication>
#include <QPixmap>
#include <QScreen>

QImage GrabScreenRect(const QRect& rect) {
    if (rect.isEmpty() || !qobject_cast<QGuiApplication*>(QCoreApplication::instance())) return {};
    // The screen holding the rectangle (its centre); grabWindow takes coordinates relative
    // to that screen.
    QScreen* screen = QGuiApplication::screenAt(rect.center());
    if (!screen) screen = QGuiApplication::primaryScreen();
    if (!screen) return {};
    const QPoint origin = screen->geometry().topLeft();
    QPixmap shot =
        screen->grabWindow(0, rect.x() - origin.x(), rect.y() - origin.y(), rect.width(), rect.height());
    return shot.isNull() ? QImage() : shot.toImage();
}
