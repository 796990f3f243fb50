#include "editor/NavigationHistory.h"

namespace {

constexpr int kStackLimit = 100;
constexpr int kStackKeep = 50;

void Trim(NavigationStack& stack, qsizetype countBefore)
{
    if (countBefore > kStackLimit && stack.size() > kStackKeep)
        stack.remove(0, stack.size() - kStackKeep);
}

} // namespace

void RecordNavigationEdit(NavigationStack& back, NavigationStack& forward, const NavigationEdit& edit)
{
    const qsizetype backBefore = back.size();
    const qsizetype forwardBefore = forward.size();
    const int L = edit.line;
    const int d = edit.lineDelta;
    const auto inFile = [&edit](const CMainFrame::NavigationEntry& e) { return e.path == edit.path; };
    if (d < 0) {
        back.removeIf([&](const auto& e) { return inFile(e) && e.line >= L && e.line <= L - d - 1; });
        forward.removeIf([&](const auto& e) { return inFile(e) && e.line >= L + 1 && e.line <= L - d - 1; });
    }
    if (d != 0)
        for (NavigationStack* stack : {&back, &forward})
            for (CMainFrame::NavigationEntry& e : *stack)
                if (inFile(e) && e.line > L)
                    e.line += d;
    if (edit.place && !edit.lineBreak) {
        if (!back.isEmpty() && inFile(back.last()) && back.last().line == L) {
            back.last().column = edit.column;
            back.last().lineLength = edit.lineLength;
        } else {
            back.append({L, edit.column, edit.lineLength, edit.path});
        }
    }
    Trim(back, backBefore);
    Trim(forward, forwardBefore);
}
