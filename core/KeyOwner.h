// A window inside the main frame that handles some of the frame's own keys (F1, F5, F7, F8, F12,
// Shift+F5) itself. The frame's key filter sees every key of its window before the widget it is
// sent to; while the key is addressed to such a window or a widget inside it, the filter leaves
// the key to that window.
#pragma once

class QKeyEvent;

class IKeyOwner {
public:
    virtual ~IKeyOwner() = default;
    // True when this window handles the key itself (its press and its release).
    virtual bool OwnsKey(const QKeyEvent& event) const = 0;
};
