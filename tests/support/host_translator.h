// Stand-in for the front end's translator: returns the source text unless a
// test installs its own translation function, and counts the requests.
#pragma once

#include "common/types.h"

#include <functional>
#include <string_view>

namespace TestSupport {

// Same contract as Host::TranslateStringToBuffer.
using TranslatorFunction =
  std::function<s32(std::string_view context, std::string_view msg, char* buffer, size_t buffer_size)>;

// Installs `translator` until the returned guard is destroyed; resets the count.
class ScopedTranslator
{
public:
  explicit ScopedTranslator(TranslatorFunction translator = {});
  ~ScopedTranslator();

  ScopedTranslator(const ScopedTranslator&) = delete;
  ScopedTranslator& operator=(const ScopedTranslator&) = delete;
};

// Requests that reached the host translator since the last ScopedTranslator.
u32 GetTranslationRequestCount();

} // namespace TestSupport
