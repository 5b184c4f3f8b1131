// The build's version and the time it was configured, as the program shows them.
#pragma once

extern const char g_build_version_text[];
// ISO 8601 with a UTC offset.
extern const char g_build_date_text[];
