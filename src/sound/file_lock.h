// A lock on a file (flock) that another process may keep for as long as it likes: a stuck or
// hostile process must not hold the caller for good, so the lock is tried with growing pauses
// until a bound has gone by. The wait counts against the calling thread's wait scope
// (wait_budget.h), so one call that meets a kept lock again and again waits one bound in all.
#pragma once

#include <chrono>

// How long a lock of the library's own files is waited for.
constexpr std::chrono::milliseconds sound_file_lock_bound{2000};

// Takes the flock `operation` (LOCK_SH or LOCK_EX) on `fd`, waiting at most `bound` (less what
// the thread's scope has left). True once held; false with errno EWOULDBLOCK when the wait ran
// out, or the errno value of another failure.
bool sound_lock_file(int fd, int operation, std::chrono::milliseconds bound = sound_file_lock_bound);
