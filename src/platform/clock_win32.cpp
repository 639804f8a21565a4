/*
 * Copies GetLocalTime's fields unchanged, since its years and months need no offset.
 */
#include <windows.h>

#include "platform/clock.h"

namespace platform {

LocalTime local_now() {
  SYSTEMTIME t;
  GetLocalTime(&t);
  return {t.wYear, t.wMonth, t.wDay, t.wHour, t.wMinute, t.wSecond, t.wMilliseconds};
}

}  // namespace platform
