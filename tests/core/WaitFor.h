// Waits for a condition while the event loop runs; true when it became true in time.
// (QTest's QTRY_ macros report to QTest's own result log, which GoogleTest does not read.)
#pragma once

#include "QuvTest.h"

template <typename Pred>
bool WaitFor(Pred pred, int timeoutMs = quvtest::kEventLimitMs)
{
    return quvtest::WaitUntil(pred, timeoutMs);
}
