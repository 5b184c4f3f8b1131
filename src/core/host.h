// What the core needs of its host, and the host services the core provides
// itself for every front end.
#pragma once

#include "common/types.h"

#include <string>
#include <string_view>

namespace Host {

// Provided by the front end: translates `msg` in `context` into `buffer`
// (UTF-8, no terminator). Returns the length, or -1 when it does not fit.
s32 TranslateStringToBuffer(std::string_view context, std::string_view msg, char* buffer, size_t buffer_size);

// Cached translation. The text is NUL-terminated and its bytes stay valid and
// unchanged for the rest of the run, also after the cache is cleared.
std::string_view LookupTranslationString(std::string_view context, std::string_view msg);
std::string TranslateToString(std::string_view context, std::string_view msg);

// Forgets every cached translation, after the user-interface language changed.
void ClearTranslationCache();

// Provided by the front end: shows an error to the user without waiting for them.
void ReportErrorAsync(std::string_view title, std::string_view message);

// Provided by the front end: a one-line message of the CPU core (breakpoint
// hits, steps) for the CPU debugger window.
void ReportDebuggerMessage(std::string_view message);

} // namespace Host
