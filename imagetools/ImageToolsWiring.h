// Joins the image assistant to the program: made hidden at start-up, destroyed at shut-down,
// shown by the frame's 图色助手 command, titled with the main window.
#pragma once

#include <functional>

struct MainFrameServices;
class CMyImageAssistantDlg;

// Start-up's and shut-down's part: makes the hidden assistant, destroys it.
struct ImageToolWindows {
    std::function<void()> create;
    std::function<void()> destroy;
};
ImageToolWindows WireImageTools(MainFrameServices& services);
// The program's assistant while it exists; null before start-up made it and after shut-down.
CMyImageAssistantDlg* ImageAssistant();
