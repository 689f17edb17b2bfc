#include "app/InterfaceState.h"

#include <cmath>
#include <cstdio>

InterfaceEnables InterfaceEnablesFor(const InterfaceInputs& in) {
  InterfaceEnables e;
  e.disconnect = in.connected;
  e.connect = !in.connected;
  e.newFile = in.connected;
  e.exportText = in.recordOpen;
  if (!in.currentPath.IsEmpty() && in.connected) {
    const bool idle = in.recordingState != 2 && in.recordingState != 3;
    e.start = idle;
    e.stop = !idle;
    e.pause = !idle;
  }
  e.pauseDown = in.recordingState == 2;
  return e;
}

MString FileNameOf(const MString& path) {
  int32_t slash = -1;
  for (int32_t i = 0; i < path.Length(); ++i) {
    if (path.At(i) == u'/') slash = i;
  }
  return path.SubStr(slash + 1, path.Length() - slash - 1);
}

MString TitleFor(const MString& baseCaption, const MString& path) {
  if (path.IsEmpty()) return MString();
  return baseCaption + MString(u" - ") + FileNameOf(path);
}

MString DurationText(double seconds) {
  // A hair under a whole second (sums of sample periods) is that second.
  const long long whole = seconds > 0 ? static_cast<long long>(std::floor(seconds + 1e-6)) : 0;
  char text[32];
  std::snprintf(text, sizeof text, "%02lld:%02lld:%02lld", whole / 3600, whole / 60 % 60, whole % 60);
  return MString::FromUtf8(text);
}

MString RecordingStatusText(int recordingState, double elapsedSeconds, double recordedSeconds,
                            const MString& stoppedPath) {
  const MString times = MString(u"прошло ") + DurationText(elapsedSeconds) + MString(u", длина записи ") +
                        DurationText(recordedSeconds);
  if (recordingState == 3) return MString(u"Идет запись: ") + times;
  if (recordingState == 2) return MString(u"Пауза: ") + times;
  if (stoppedPath.IsEmpty()) return MString();
  return MString(u"Запись остановлена. Сохранено ") + DurationText(recordedSeconds) + MString(u" в файле ") +
         stoppedPath;
}
