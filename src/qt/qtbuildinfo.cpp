/*
 * Defines both texts from build macros; the header's extern declarations give them external
 * linkage.
 */
#include "qt/qtbuildinfo.h"

const char g_build_version_text[] = VORLAX_VERSION;
const char g_build_date_text[] = VORLAX_BUILD_DATE;
