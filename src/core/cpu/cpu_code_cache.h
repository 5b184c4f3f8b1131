// The code cache: guest code cut into blocks, found through lookup tables, run by the cached
// interpreter or compiled by the recompilers, and invalidated when the guest rewrites it.
#pragma once

#include "common/types.h"

class Error;

namespace CPU::CodeCache {

// Process lifetime: the code storage, both lookup tables and the page-fault handler.
bool AllocateLUTs(Error* error);
void DeallocateLUTs();

// Machine lifetime.
void Initialize();
void Shutdown();
// Discards every block (and, in the recompiler modes, every compiled byte).
void Reset();

// Runs compiled code or the cached interpreter until CPU::ExitExecution. Never returns.
[[noreturn]] void Execute();

// Discards the blocks of one 4 KiB RAM page after a store into it.
void InvalidateBlocksInPage(u32 page);

// After a device wrote `size` bytes of RAM from `address` (a DMA transfer): a block on a page that is
// checked by hand, which no write faults on, learns that its words may have changed.
void NoteDeviceWrite(u32 address, u32 size);

// Marks every block overlapping the physical range stale (code outside RAM only).
void InvalidateRange(u32 start, u32 size);

// Marks every RAM block stale and lifts all code write protection (RAM restored as a whole).
void InvalidateRAMBlocks();

} // namespace CPU::CodeCache
