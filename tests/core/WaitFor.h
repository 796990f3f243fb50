// Waits for a condition while the event loop runs; true when it became true in time.
// (QTest's QTRY_ macros report to QTest's own result log, which GoogleTest does not read.)
#pragma once

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QTest>

template <typename Pred>
bool WaitFor(Pred pred, int timeoutMs = 5000)
{
    QDeadlineTimer deadline(timeoutMs);
    while (!pred()) {
        if (deadline.hasExpired())
            return false;
        QTest::qWait(10);
    }
    return true;
}
