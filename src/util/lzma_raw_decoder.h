// liblzma's raw decoder made from the LZMA properties a 7z coder stores: the one set-up of the
// archive readers that decode 7z folders.
#pragma once

#include "common/types.h"

#include <lzma.h>

#include <functional>
#include <span>

namespace LZMARaw {

enum class InitResult
{
  OK,
  BadProperties,
  OutOfMemory,
};

// Makes `stream` a raw decoder for `filter` (LZMA_FILTER_LZMA1, LZMA_FILTER_LZMA1EXT or LZMA_FILTER_LZMA2)
// with the decoded `properties`; `adjust` may change the options first (the dictionary it allocates,
// the extended end rules).
InitResult InitDecoder(lzma_stream* stream, lzma_vli filter, std::span<const u8> properties,
                       const std::function<void(lzma_options_lzma&)>& adjust);

} // namespace LZMARaw
