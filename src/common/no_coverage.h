// NO_COVERAGE: a function a fuzzing build leaves without coverage probes, for fixed loops whose
// probes would take most of their time and guide nothing.
#pragma once

#if defined(__clang__)
#define NO_COVERAGE __attribute__((no_sanitize("coverage")))
#else
#define NO_COVERAGE
#endif
