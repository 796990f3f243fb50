// A test seam of StartWorker (Workers.h): while set, StartWorker makes no thread and answers
// nullptr, as where the system gives no more threads, so that a test can show what a caller does
// with a worker that did not start.
#pragma once

void SetNoWorkerStartsForTest(bool none);
