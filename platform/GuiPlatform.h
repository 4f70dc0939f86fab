#pragma once
// Whether the GUI platform that a QApplication would load can come up. Qt ends the whole
// process when its X11 platform cannot open the display, so a path that can do without
// windows (a second copy of the shell) asks here before it builds one.
bool GuiPlatformAvailable();
