// One call's bound on its waits for locks that other processes hold (the virtual system's state
// lock). A call into the library reaches such a lock many times: an engine start reads the
// preferred device of each direction and may set one, a volume call reads and sets several
// controls. Each wait alone is bounded, but a lock that stays held must not cost the bound again
// at every reach, so that one call takes the bound's time in all and then fails.
//
// While a sound_wait_scope lives on a thread, the waits on that thread share one bound (the
// lock's own, or the scope's `limit` when that is shorter): each may last what the earlier ones
// left, and once one has run out, the later ones try once and do not wait. Scopes nest; the
// outermost one holds the budget. A wait outside any scope has the whole bound to itself.
#pragma once

#include <chrono>

class sound_wait_scope {
public:
    explicit sound_wait_scope(std::chrono::steady_clock::duration limit = std::chrono::steady_clock::duration::max());
    ~sound_wait_scope();
    sound_wait_scope(const sound_wait_scope &) = delete;
    sound_wait_scope &operator=(const sound_wait_scope &) = delete;
};

// How long the next wait on this thread may last, out of `bound`.
std::chrono::steady_clock::duration sound_wait_allowance(std::chrono::steady_clock::duration bound);

// Counts a wait of `waited` against the thread's scope; `ran_out` when it ended for lack of time.
void sound_wait_spent(std::chrono::steady_clock::duration waited, bool ran_out);

// Whether a wait of the thread's current scope has run out (false outside any scope).
bool sound_wait_ran_out();
