#include "media/reads_module.h"
#include "module/module.h"
