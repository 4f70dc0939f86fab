#pragma once
// The dialogs as the teacher sees them: message boxes and the folder chooser, shown on the
// main thread. Apart from the dialog service so that libraries without windows (the classroom
// network) never link the widget module; the program installs them at start-up.

// Makes the service behind Dialogs() show real dialogs (unless RUD_DIALOG_LOG asks it to log):
// message boxes that fit the display (a text too large scrolls), a folder chooser that opens
// at the home folder when no start is given, and Qt's own texts in Chinese whatever the
// locale (for the application object that exists, or the one made next).
void InstallWidgetDialogs();
