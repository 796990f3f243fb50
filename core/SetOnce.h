// Service entries and hooks are set once, by the subsystem that owns them. A second setting means
// two subsystems claim the same entry, and which one wins would depend on the order of the wiring
// calls: the wiring stops there instead, naming the entry.
#pragma once

#include <functional>
#include <stdexcept>
#include <string>
#include <utility>

class EntrySetTwice : public std::logic_error {
public:
    using std::logic_error::logic_error;
};

template <class Signature, class Value>
void SetOnce(std::function<Signature>& entry, const char* name, Value&& value)
{
    if (entry)
        throw EntrySetTwice(std::string("entry set twice: ") + name);
    entry = std::forward<Value>(value);
}
