#pragma once
// OS seam: the local wall clock, for file names and log time stamps.

namespace platform {

struct LocalTime {
  int year = 0, month = 0, day = 0, hour = 0, minute = 0, second = 0, millisecond = 0;
};

LocalTime local_now();

}  // namespace platform
