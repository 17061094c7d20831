// The monitor thread: the other side of every change of the module state, and, while the module
// is idle, a look at the handset every 2000 ms.
#pragma once

#include "module/module.h"

constexpr int monitor_idle_period_ms = 2000;

// The thread routine, run with the context held for it.
void phone_tonrell_monitor(phone_module *module);
// One look at the handset, run by the monitor thread after each idle period.
void phone_tonrell_idlecheck(phone_module *module);
