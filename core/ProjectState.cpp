#include "core/ProjectState.h"

#include <mutex>
#include <utility>

namespace {

struct Current {
    std::mutex pointerMutex; // guards `snapshot` for the moment of a copy or a swap
    std::mutex updateMutex;  // serialises the writers, each reading and replacing the snapshot
    std::shared_ptr<const ProjectSnapshot> snapshot = std::make_shared<const ProjectSnapshot>();
};

// Never destroyed: whatever static object reads the project during the program's end still finds it.
Current& TheCurrent()
{
    static Current* const current = new Current;
    return *current;
}

void Swap(Current& c, std::shared_ptr<const ProjectSnapshot> next)
{
    std::lock_guard<std::mutex> lock(c.pointerMutex);
    c.snapshot.swap(next);
    // The old snapshot is released after the lock, by `next` going out of scope.
}

} // namespace

std::shared_ptr<const ProjectSnapshot> CurrentProject()
{
    Current& c = TheCurrent();
    std::lock_guard<std::mutex> lock(c.pointerMutex);
    return c.snapshot;
}

void SetCurrentProject(ProjectSnapshot next)
{
    Current& c = TheCurrent();
    auto made = std::make_shared<const ProjectSnapshot>(std::move(next));
    std::lock_guard<std::mutex> lock(c.updateMutex);
    Swap(c, std::move(made));
}

void UpdateCurrentProject(const std::function<void(ProjectSnapshot&)>& change)
{
    Current& c = TheCurrent();
    std::lock_guard<std::mutex> lock(c.updateMutex);
    ProjectSnapshot next = *CurrentProject();
    change(next);
    Swap(c, std::make_shared<const ProjectSnapshot>(std::move(next)));
}
