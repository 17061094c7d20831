// The descriptor a stream's users poll. A paced device wakes them with a periodic timer that
// runs from the stream's preparation on, stopped or not, so that a wait begun before the stream
// starts still ends; an unpaced device's descriptor is always ready.
#pragma once

#include <cstdint>

struct wake_descriptor {
    int fd = -1;
    bool periodic = false;
};

// 0 or a negative errno.
int wake_descriptor_open(wake_descriptor &wake, bool periodic);
void wake_descriptor_close(wake_descriptor &wake);

// (Re)starts the timer: the first tick `period_ns` from now, then every `period_ns`.
int wake_descriptor_arm(const wake_descriptor &wake, int64_t period_ns);

// Consumes the ticks that made the descriptor ready.
void wake_descriptor_clear(const wake_descriptor &wake);
