#include "app/InterfaceState.h"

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
