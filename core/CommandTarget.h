// A window that takes part in command routing. The frame offers every command first to the active
// document window (when it implements this interface), then handles it itself.
#pragma once

#include <optional>

class ICommandTarget {
public:
    virtual ~ICommandTarget() = default;
    // Handles the command; false when this target does not know it.
    virtual bool OnCommand(int id) = 0;
    // The enabled state of a command this target handles; no value when it does not handle it.
    virtual std::optional<bool> CommandEnabled(int id) = 0;
};
