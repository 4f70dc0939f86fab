#include "platform/GuiPlatform.h"

#include <QString>
#include <xcb/xcb.h>

bool GuiPlatformAvailable() {
    // QT_QPA_PLATFORM may list platforms to try ("xcb;offscreen") and give one arguments
    // ("xcb:option=value"); the first is the one that must come up.
    const QString platform = qEnvironmentVariable("QT_QPA_PLATFORM").section(u';', 0, 0).section(u':', 0, 0);
    if (!platform.isEmpty() && platform != QLatin1String("xcb")) return true; // needs no X display
    // The display Qt's X11 platform would open: $DISPLAY, with the same authority.
    xcb_connection_t* connection = xcb_connect(nullptr, nullptr);
    const bool open = xcb_connection_has_error(connection) == 0;
    xcb_disconnect(connection);
    return open;
}
