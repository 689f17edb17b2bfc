// The program's version, as the About panel and "kavenor-cli version" show it,
// and its build number, as the update list compares it. Both come from the
// version in the top CMakeLists.txt.
#pragma once

#include "core/VersionNumber.h"

// Major × 100 + minor: 1.33 is build 133.
constexpr int kKavenorBuildNumber = KAVENOR_VERSION_MAJOR * 100 + KAVENOR_VERSION_MINOR;

// "Kavenor v1.33 " followed by the build date ("Mar 15 2013").
const char* KavenorVersionText();
