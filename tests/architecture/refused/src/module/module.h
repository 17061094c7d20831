#pragma once
#include "engine/sound_player.h"
#include "phoneaud/phoneaud.h"
