#include "core/Version.h"

const char* KavenorVersionText() { return "Kavenor v1.33 " __DATE__; }
