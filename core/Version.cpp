#include "core/Version.h"

const char* KavenorVersionText() { return "Kavenor v" KAVENOR_VERSION_TEXT " " __DATE__; }
