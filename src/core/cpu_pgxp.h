// Precision tracking of the geometry pipeline: what the system core calls of it.
#pragma once

namespace CPU::PGXP {

// Frees the PGXP memory and vertex cache and clears the register records.
void Shutdown();

} // namespace CPU::PGXP
