/*
 * Answers translation requests with the installed function, or with the source text when there is
 * none. The function runs under the lock that guards its replacement, so a guard's destructor
 * waits for a running translation, and the function must not request a translation itself.
 */
#include "support/host_translator.h"

#include "core/host.h"

#include <atomic>
#include <cstring>
#include <mutex>

namespace {

struct State
{
  std::mutex lock;
  TestSupport::TranslatorFunction translator;
  std::atomic<u32> request_count{0};
};
State s_state;

s32 CopySourceText(std::string_view msg, char* buffer, size_t buffer_size)
{
  // No terminator is written: 5 bytes fit a buffer of 5, while a buffer of 4 gives -1.
  if (msg.size() > buffer_size)
    return -1;
  std::memcpy(buffer, msg.data(), msg.size());
  return static_cast<s32>(msg.size());
}

} // namespace

s32 Host::TranslateStringToBuffer(std::string_view context, std::string_view msg, char* buffer, size_t buffer_size)
{
  s_state.request_count.fetch_add(1, std::memory_order_relaxed);
  std::unique_lock lock(s_state.lock);
  if (s_state.translator)
    return s_state.translator(context, msg, buffer, buffer_size);
  return CopySourceText(msg, buffer, buffer_size);
}

TestSupport::ScopedTranslator::ScopedTranslator(TranslatorFunction translator)
{
  std::unique_lock lock(s_state.lock);
  s_state.translator = std::move(translator);
  s_state.request_count.store(0, std::memory_order_relaxed);
}

TestSupport::ScopedTranslator::~ScopedTranslator()
{
  std::unique_lock lock(s_state.lock);
  // Guards do not nest: this clears the function and does not restore an earlier guard's.
  s_state.translator = {};
}

u32 TestSupport::GetTranslationRequestCount()
{
  return s_state.request_count.load(std::memory_order_relaxed);
}
