// The results the header documents for the exports, whatever the state and the handle: what a
// careless host may get back, and nothing else.
#pragma once

#include "phoneaud/phoneaud.h"

#include <set>

// ResumePlay, PausePlay, GetCurPos.
inline const std::set<int> status_results{PHONE_OK, PHONE_ERROR_STATE};
// SetCurPos, GetDuration.
inline const std::set<int> position_results{PHONE_OK, PHONE_ERROR_STATE, PHONE_ERROR_NO_DURATION};
// The volume calls with a context: no mixer could be made, or a read failed.
inline const std::set<int> volume_results{PHONE_OK, PHONE_ERROR_FAILED};
// The error codes of a refused PhoneOpenSoundFile or PhoneRecordFile.
inline const std::set<int> start_errors{PHONE_ERROR_STATE, PHONE_ERROR_FAILED};
