#include "port/thread.h"

#include <atomic>
#include <cerrno>
#include <ctime>
#include <new>
#include <pthread.h>
#include <sys/resource.h>
#include <sys/syscall.h>
#include <unistd.h>

namespace {

constexpr size_t default_stack_bytes = 1048576;

struct start_record {
    zv_thread_routine routine;
    void *arg;
    int nice_value;
};

std::atomic<uint32_t> last_thread_id{0};

void *thread_entry(void *param)
{
    auto *start = static_cast<start_record *>(param);
    const zv_thread_routine routine = start->routine;
    void *const arg = start->arg;
    const int nice_value = start->nice_value;
    delete start;

    // A process without the right to raise its priority keeps the normal one: a refusal here is
    // not an error.
    if (nice_value != 0)
        setpriority(PRIO_PROCESS, static_cast<id_t>(syscall(SYS_gettid)), nice_value);

    routine(arg);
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
    auto *start = new (std::nothrow) start_record{routine, arg, zv_thread_nice_for_level(priority)};
    if (!start)
        return 0;

    pthread_attr_t attr;
    pthread_attr_init(&attr);
    pthread_attr_setstacksize(&attr, stack_size ? stack_size : default_stack_bytes);
    pthread_attr_setdetachstate(&attr, PTHREAD_CREATE_DETACHED);
    pthread_t thread;
    const int rc = pthread_create(&thread, &attr, thread_entry, start);
    pthread_attr_destroy(&attr);
    if (rc != 0) {
        delete start;
        return 0;
    }

    uint32_t id = ++last_thread_id;
    if (id == 0)
        id = ++last_thread_id;
    return id;
}

void zv_sleep_ms(int milliseconds)
{
    if (milliseconds <= 0)
        return;
    timespec ts{milliseconds / 1000, (milliseconds % 1000) * 1000000L};
    while (nanosleep(&ts, &ts) == -1 && errno == EINTR) {
    }
}
