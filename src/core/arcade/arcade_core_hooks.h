// The arcade library lends the system core what it boots arcade sets with: the database's lookups,
// the machine-handler registry, the game list's titles and play time and, as they are built, the
// arcade I/O hooks. Static initialisers of a static library are dropped unless something references
// their object file, so every program that links this library calls `InstallCoreHooks` once at
// start-up.
#pragma once

namespace Arcade {

// Idempotent; safe to call from several threads.
void InstallCoreHooks();

} // namespace Arcade
