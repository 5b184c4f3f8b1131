// What a binding capture has collected, and the rules that turn device events into a binding: an
// input is bound when it is pressed (pushed past half way) and then released (let back under half).
// The desktop and fullscreen interfaces' captures share it.
#pragma once

#include "util/input_types.h"

#include <string>
#include <vector>

class InputBindingCollector
{
public:
  // Offers one device event; true when one of the captured inputs has come back, which completes
  // the binding (the captured keys are then the binding). Without chords only the first input
  // counts and events of any other are ignored.
  bool AddDeviceInput(InputBindingKey key, float value, bool allow_chords);

  // An input captured by other means (the desktop's own keyboard and mouse events).
  void AddKey(InputBindingKey key) { m_keys.push_back(key); }

  // Forgets the captured keys, or those and every value seen.
  void ClearKeys() { std::vector<InputBindingKey>().swap(m_keys); }
  void Clear();

  const std::vector<InputBindingKey>& Keys() const { return m_keys; }
  // The binding text of the captured keys; empty when none are captured or one has no text.
  std::string Text(InputBindingInfo::Type type) const;

private:
  // The first and lowest value seen of a key, exactly as delivered.
  struct ValueRange
  {
    InputBindingKey key;
    float first;
    float lowest;
  };

  std::vector<InputBindingKey> m_keys; // in press order
  std::vector<ValueRange> m_value_ranges;
};
