/*
 * Decodes stored LZMA properties into filter options, lets the caller adjust them, and starts a
 * raw decoder with them.
 */
#include "util/lzma_raw_decoder.h"

#include <cstdlib>

LZMARaw::InitResult LZMARaw::InitDecoder(lzma_stream* stream, lzma_vli filter, std::span<const u8> properties,
                                         const std::function<void(lzma_options_lzma&)>& adjust)
{
  lzma_filter filters[2] = {};
  filters[0].id = filter;
  filters[1].id = LZMA_VLI_UNKNOWN;
  if (lzma_properties_decode(&filters[0], nullptr, properties.data(), properties.size()) != LZMA_OK)
    return InitResult::BadProperties;
  if (adjust)
    adjust(*static_cast<lzma_options_lzma*>(filters[0].options));
  const lzma_ret ret = lzma_raw_decoder(stream, filters);
  // lzma_properties_decode allocated the options with malloc, and the decoder does not keep them,
  // so they are freed on success and failure alike.
  std::free(filters[0].options);
  return ret == LZMA_OK ? InitResult::OK : InitResult::OutOfMemory;
}
