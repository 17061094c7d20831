#include "../module/module.h"
