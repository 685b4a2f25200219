#include "TimeZone.h"

#include <ctime>

namespace platform {

int StandardTimeBiasMinutes() {
  tzset();
  std::time_t Now = std::time(nullptr);
  struct tm Tm;
  localtime_r(&Now, &Tm);
  int Year = Tm.tm_year;
  // Of mid-January and mid-July, the one not in daylight-saving time is standard time.
  long Offsets[2];
  bool Dst[2];
  for (int i = 0; i < 2; ++i) {
    struct tm Probe = {};
    Probe.tm_year = Year;
    Probe.tm_mon = i == 0 ? 0 : 6;
    Probe.tm_mday = 15;
    Probe.tm_hour = 12;
    Probe.tm_isdst = -1;
    std::time_t T = mktime(&Probe);
    struct tm Local;
    localtime_r(&T, &Local);
    Offsets[i] = Local.tm_gmtoff;
    Dst[i] = Local.tm_isdst > 0;
  }
  long Standard = !Dst[0] ? Offsets[0] : Offsets[1];
  return static_cast<int>(-Standard / 60);
}

}  // namespace platform
