#include "port/thread.h"

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <ctime>
#include <memory>
#include <new>
#include <utility>
#include <pthread.h>
#include <sys/resource.h>
#include <sys/syscall.h>
#include <unistd.h>

namespace {

constexpr size_t default_stack_bytes = 1048576;

// What the new thread needs to start; it owns the record from its first instruction on.
struct start_record {
    std::function<void()> routine;
    int nice_value;
};

std::atomic<uint32_t> last_thread_id{0};

void *thread_entry(void *param)
{
    const std::unique_ptr<start_record> start(static_cast<start_record *>(param));

    // A level is relative to the priority the thread inherits, as a Windows thread's is to its
    // process's class: under `nice` a lower level still lowers it. A process without the right to
    // raise its priority keeps the inherited one: a refusal here is not an error.
    if (start->nice_value != 0) {
        const auto tid = static_cast<id_t>(syscall(SYS_gettid));
        errno = 0;
        const int inherited = getpriority(PRIO_PROCESS, tid);
        if (errno == 0)
            setpriority(PRIO_PROCESS, tid, std::clamp(inherited + start->nice_value, -20, 19));
    }

    start->routine();
    return nullptr;
}

} // namespace

int zv_thread_nice_for_level(int priority)
{
    switch (priority) {
    case 0: case 8: case 9: return -2;
    case 1: return -1;
    case 2: return 1;
    case 3: return 2;
    case 10: return -15;
    default: return 0;
    }
}

uint32_t zv_thread_create(uint32_t stack_size, int priority, zv_thread_routine routine, void *arg)
{
    // Wraps the pointer and its argument in a callable, so both forms share one path.
    return zv_thread_create(stack_size, priority, [routine, arg] { routine(arg); });
}

uint32_t zv_thread_create(uint32_t stack_size, int priority, std::function<void()> routine)
{
    std::unique_ptr<start_record> start;
    try {
        start = std::make_unique<start_record>(start_record{std::move(routine), zv_thread_nice_for_level(priority)});
    } catch (const std::bad_alloc &) {
        return 0;
    }

    pthread_attr_t attr;
    pthread_attr_init(&attr);
    pthread_attr_setstacksize(&attr, stack_size ? stack_size : default_stack_bytes);
    pthread_attr_setdetachstate(&attr, PTHREAD_CREATE_DETACHED);
    pthread_t thread;
    // The creator still owns the record during this call, so a failure frees it and the routine on
    // return.
    const int rc = pthread_create(&thread, &attr, thread_entry, start.get());
    pthread_attr_destroy(&attr);
    if (rc != 0)
        return 0;
    // The thread may already have freed the record; release only forgets the pointer and does not
    // touch the memory.
    start.release(); // the thread's now

    // After 4294967295 the counter wraps to 0, which callers read as failure, so that value is
    // skipped.
    uint32_t id = ++last_thread_id;
    if (id == 0)
        id = ++last_thread_id;
    return id;
}

void zv_sleep_ms(int milliseconds)
{
    if (milliseconds <= 0)
        return;
    // 1500 ms becomes 1 s and 500000000 ns. nanosleep stores the time left in the same variable,
    // so an interrupted sleep resumes with the remainder.
    timespec ts{milliseconds / 1000, (milliseconds % 1000) * 1000000L};
    while (nanosleep(&ts, &ts) == -1 && errno == EINTR) {
    }
}
