/*
 * Turns preprocessor definitions given by the build into constants with external linkage, so code
 * that reads them needs the header and not the macros. A definition the build leaves out falls
 * back to "unknown" for a fact and to an empty string for an address or the key. Each constant is
 * a pointer to a string literal, set before any code runs, so static initialisers elsewhere can
 * read it too.
 */
#include "qt/buildinfo.h"

#ifndef VORLAX_VERSION
#define VORLAX_VERSION "unknown"
#endif
#ifndef VORLAX_GIT_COMMIT
#define VORLAX_GIT_COMMIT "unknown"
#endif
#ifndef VORLAX_GIT_BRANCH
#define VORLAX_GIT_BRANCH "unknown"
#endif
#ifndef VORLAX_GIT_DATE
#define VORLAX_GIT_DATE "unknown"
#endif
#ifndef VORLAX_REPOSITORY_URL
#define VORLAX_REPOSITORY_URL ""
#endif
#ifndef VORLAX_SUPPORT_URL
#define VORLAX_SUPPORT_URL ""
#endif
#ifndef VORLAX_CONTACT_ADDRESS
#define VORLAX_CONTACT_ADDRESS ""
#endif
#ifndef VORLAX_ICON_CREDIT
#define VORLAX_ICON_CREDIT ""
#endif
#ifndef VORLAX_ICON_CREDIT_URL
#define VORLAX_ICON_CREDIT_URL ""
#endif
#ifndef VORLAX_LICENSE_URL
#define VORLAX_LICENSE_URL ""
#endif
#ifndef VORLAX_UPDATE_SERVICE_URL
#define VORLAX_UPDATE_SERVICE_URL ""
#endif
#ifndef VORLAX_UPDATE_PUBLIC_KEY
#define VORLAX_UPDATE_PUBLIC_KEY ""
#endif

// The version macro must expand to a quoted literal, because it is joined to the prefix at compile
// time.
const char* const BuildInfo::FULL_VERSION = "Vorlax " VORLAX_VERSION;
const char* const BuildInfo::COMMIT = VORLAX_GIT_COMMIT;
const char* const BuildInfo::BRANCH = VORLAX_GIT_BRANCH;
const char* const BuildInfo::COMMIT_DATE = VORLAX_GIT_DATE;
const char* const BuildInfo::REPOSITORY_URL = VORLAX_REPOSITORY_URL;
const char* const BuildInfo::SUPPORT_URL = VORLAX_SUPPORT_URL;
const char* const BuildInfo::CONTACT_ADDRESS = VORLAX_CONTACT_ADDRESS;
const char* const BuildInfo::ICON_CREDIT = VORLAX_ICON_CREDIT;
const char* const BuildInfo::ICON_CREDIT_URL = VORLAX_ICON_CREDIT_URL;
const char* const BuildInfo::LICENSE_URL = VORLAX_LICENSE_URL;
const char* const BuildInfo::UPDATE_SERVICE_URL = VORLAX_UPDATE_SERVICE_URL;
const char* const BuildInfo::UPDATE_PUBLIC_KEY = VORLAX_UPDATE_PUBLIC_KEY;
