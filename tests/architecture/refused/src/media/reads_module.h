#pragma once
#include "port/thread.h"
