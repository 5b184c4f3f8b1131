#include "util/input_binding_collector.h"
#include "util/input_manager.h"

#include <algorithm>
#include <cmath>

namespace {

// Past half way an input counts as pressed; a resting-high axis counts as back once it is within a
// quarter of where it started.
constexpr float PRESS_THRESHOLD = 0.5f;
constexpr float RETURN_THRESHOLD = 0.25f;

} // namespace

bool InputBindingCollector::AddDeviceInput(InputBindingKey key, float value, bool allow_chords)
{
  const InputBindingKey input = key.MaskDirection();
  if (!allow_chords && !m_keys.empty() && m_keys.front().MaskDirection() != input)
    return false;

  float first = value;
  float lowest = value;
  const auto range =
    std::find_if(m_value_ranges.begin(), m_value_ranges.end(), [key](const ValueRange& r) { return r.key == key; });
  if (range != m_value_ranges.end())
  {
    range->lowest = std::min(range->lowest, value);
    first = range->first;
    lowest = range->lowest;
  }
  else
  {
    m_value_ranges.push_back({key, value, value});
  }

  // A pedal or trigger resting at its upper end reports a deflected first position; it binds on its
  // way back.
  const bool resting_high = (key.control_type == InputSubtype::Axis && first > PRESS_THRESHOLD);

  const auto captured = std::find_if(m_keys.begin(), m_keys.end(),
                                     [input](const InputBindingKey& k) { return k.MaskDirection() == input; });
  if (captured != m_keys.end())
  {
    if (!resting_high)
      return std::abs(value) < PRESS_THRESHOLD;
    if (first - value > RETURN_THRESHOLD)
      return false;
    // It went through the far half on the way: the whole axis.
    if (lowest <= -PRESS_THRESHOLD)
      captured->range = InputModifier::WholeAxis;
    return true;
  }

  if (resting_high)
  {
    if (std::abs(value) < PRESS_THRESHOLD)
    {
      InputBindingKey bound = key;
      bound.range = InputModifier::None;
      bound.inverted = 1;
      m_keys.push_back(bound);
    }
  }
  else if (std::abs(value) >= PRESS_THRESHOLD)
  {
    InputBindingKey bound = key;
    bound.inverted = 0;
    bound.range = (value < 0.0f) ? InputModifier::NegativeHalf : InputModifier::None;
    m_keys.push_back(bound);
  }
  return false;
}

void InputBindingCollector::Clear()
{
  m_keys.clear();
  m_value_ranges.clear();
}

std::string InputBindingCollector::Text(InputBindingInfo::Type type) const
{
  if (m_keys.empty())
    return {};
  return InputManager::ConvertInputBindingKeysToString(type, m_keys.data(), m_keys.size());
}
