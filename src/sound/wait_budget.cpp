#include "sound/wait_budget.h"

#include <algorithm>

namespace {

struct wait_budget {
    int depth = 0;
    std::chrono::steady_clock::duration limit{};
    std::chrono::steady_clock::duration waited{};
    bool ran_out = false;
};

thread_local wait_budget budget;

} // namespace

sound_wait_scope::sound_wait_scope(std::chrono::steady_clock::duration limit)
{
    if (budget.depth++ == 0) {
        budget.limit = limit;
        budget.waited = {};
        budget.ran_out = false;
    }
}

sound_wait_scope::~sound_wait_scope()
{
    --budget.depth;
}

std::chrono::steady_clock::duration sound_wait_allowance(std::chrono::steady_clock::duration bound)
{
    if (budget.depth == 0)
        return bound;
    if (budget.ran_out)
        return {};
    return std::max(std::min(bound, budget.limit) - budget.waited, std::chrono::steady_clock::duration::zero());
}

void sound_wait_spent(std::chrono::steady_clock::duration waited, bool ran_out)
{
    if (budget.depth == 0)
        return;
    budget.waited += waited;
    budget.ran_out = budget.ran_out || ran_out;
}

bool sound_wait_ran_out()
{
    return budget.depth > 0 && budget.ran_out;
}
