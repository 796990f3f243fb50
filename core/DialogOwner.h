// Where the program's message boxes and dialogs go. A few tool windows stay above every other
// window (the image assistant; the full-screen range selector, screen cutter and colour catcher):
// the window manager keeps them in a layer above the ordinary windows and stacks a dialog with the
// window it is transient for. A box owned by the main window, or by no window at all (as when it
// comes up just after a file dialog closed, before the window manager has handed the focus back),
// therefore opened below such a window: the author saw nothing while the box held the program.
#pragma once

class QWidget;

// The window that a message box or dialog raised now belongs to: the modal dialog in front, else
// the active window, else the window that was active last and is still shown, else a shown window
// that stays on top; `fallback` when none of these is shown.
QWidget* DialogOwner(QWidget* fallback = nullptr);

// Whether the window is shown, on the desktop the window manager shows (or on all), and stays above
// the ordinary windows as a tool the author works in (not a tip, a pop-up, a notice that takes no
// focus or a frame the window manager does not manage). A tool window on another desktop is not
// shown where the author looks.
bool IsShownOnTopToolWindow(const QWidget* window);

// Installs, once for the application, the watch that keeps dialogs above the tool windows that
// stay on top: a dialog that holds the program (modal to the application: every message box, file
// dialog and dialog run with exec) shown while such a window is up, from wherever it was raised
// (the main window included), stays on top itself while such a window is shown, so that it opens
// above the tool window and takes the focus; each time a tool window is shown again, such dialogs
// are stacked above it anew, and the window manager's stacking is watched until they stand there.
// It stays transient for its own window: it does not go with a tool window that is minimised or
// moved to another desktop, and the focus goes back to its own window when it closes. The watch
// also notes the windows in the order they were last active, for DialogOwner.
void KeepDialogsAboveToolWindows();
