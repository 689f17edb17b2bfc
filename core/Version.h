// The program's version text, as the About panel and "kavenor-cli version" show it:
// "Kavenor v1.33 " followed by the build date ("Mar 15 2013").
#pragma once

const char* KavenorVersionText();
