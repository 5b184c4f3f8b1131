/*
 * Answers settings reads by asking the installed layers in index order and skipping empty slots.
 * The typed getters all go through GetFirst(), which receives a pointer to the matching
 * SettingsInterface member and stops at the first layer that returns true. A string list comes
 * whole from one layer, whereas key/value lists are combined key by key. Layers are raw pointers
 * installed with SetLayer(), so each must stay alive while it is installed. Calls that would save
 * or change settings panic; changes have to be made on a layer itself.
 */
#include "common/layered_settings_interface.h"
#include "common/assert.h"

#include <unordered_set>

LayeredSettingsInterface::LayeredSettingsInterface() = default;

LayeredSettingsInterface::~LayeredSettingsInterface() = default;

bool LayeredSettingsInterface::Save(Error*)
{
  // No return statement follows, here or in the other panicking functions with a result, so they
  // rely on Panic() not coming back.
  Panic("Attempting to save layered settings interface");
}

void LayeredSettingsInterface::Clear()
{
  Panic("Attempting to clear layered settings interface");
}

bool LayeredSettingsInterface::IsEmpty() const
{
  // Fixed answer: the layers are not asked, so it holds even when none is installed.
  return false;
}

// Calling through the member pointer is still a virtual call, so each layer's own override runs.
// If no layer answers, the result is false and the caller has to supply a default.
template<typename T>
bool LayeredSettingsInterface::GetFirst(Getter<T> getter, const char* section, const char* key, T* value) const
{
  for (const SettingsInterface* layer : m_layers)
  {
    // An unconvertible value counts as no value: the next layer may have one.
    if (layer && (layer->*getter)(section, key, value))
      return true;
  }
  return false;
}

bool LayeredSettingsInterface::GetIntValue(const char* section, const char* key, s32* value) const
{
  // Naming the type fixes the member pointer's signature, which selects the right function where
  // the getter's name is overloaded.
  return GetFirst<s32>(&SettingsInterface::GetIntValue, section, key, value);
}

bool LayeredSettingsInterface::GetUIntValue(const char* section, const char* key, u32* value) const
{
  return GetFirst<u32>(&SettingsInterface::GetUIntValue, section, key, value);
}

bool LayeredSettingsInterface::GetFloatValue(const char* section, const char* key, float* value) const
{
  return GetFirst<float>(&SettingsInterface::GetFloatValue, section, key, value);
}

bool LayeredSettingsInterface::GetDoubleValue(const char* section, const char* key, double* value) const
{
  return GetFirst<double>(&SettingsInterface::GetDoubleValue, section, key, value);
}

bool LayeredSettingsInterface::GetBoolValue(const char* section, const char* key, bool* value) const
{
  return GetFirst<bool>(&SettingsInterface::GetBoolValue, section, key, value);
}

bool LayeredSettingsInterface::GetSmallStringValue(const char* section, const char* key,
                                                   SmallStringBase* value) const
{
  return GetFirst<SmallStringBase>(&SettingsInterface::GetSmallStringValue, section, key, value);
}

bool LayeredSettingsInterface::GetStringValue(const char* section, const char* key, std::string* value) const
{
  return GetFirst<std::string>(&SettingsInterface::GetStringValue, section, key, value);
}

// To change a value, fetch a layer, for example with GetLayer(LAYER_BASE), and call the setter
// there.
void LayeredSettingsInterface::SetIntValue(const char*, const char*, s32)
{
  Panic("Attempt to call SetIntValue() on layered settings interface");
}

void LayeredSettingsInterface::SetUIntValue(const char*, const char*, u32)
{
  Panic("Attempt to call SetUIntValue() on layered settings interface");
}

void LayeredSettingsInterface::SetFloatValue(const char*, const char*, float)
{
  Panic("Attempt to call SetFloatValue() on layered settings interface");
}

void LayeredSettingsInterface::SetDoubleValue(const char*, const char*, double)
{
  Panic("Attempt to call SetDoubleValue() on layered settings interface");
}

void LayeredSettingsInterface::SetBoolValue(const char*, const char*, bool)
{
  Panic("Attempt to call SetBoolValue() on layered settings interface");
}

void LayeredSettingsInterface::SetStringValue(const char*, const char*, const char*)
{
  Panic("Attempt to call SetStringValue() on layered settings interface");
}

std::vector<std::string> LayeredSettingsInterface::GetStringList(const char* section, const char* key) const
{
  for (const SettingsInterface* layer : m_layers)
  {
    if (!layer)
      continue;
    std::vector<std::string> items = layer->GetStringList(section, key);
    // An empty list counts as no list, so a layer cannot hide a later layer's items by holding
    // none: if layer 0 has nothing and layer 2 has "a" and "b", the result is "a", "b".
    if (!items.empty())
      return items;
  }
  return {};
}

void LayeredSettingsInterface::SetStringList(const char*, const char*, const std::vector<std::string>&)
{
  Panic("Attempt to call SetStringList() on layered settings interface");
}

bool LayeredSettingsInterface::RemoveFromStringList(const char*, const char*, const char*)
{
  Panic("Attempt to call RemoveFromStringList() on layered settings interface");
}

bool LayeredSettingsInterface::AddToStringList(const char*, const char*, const char*)
{
  Panic("Attempt to call AddToStringList() on layered settings interface");
}

// If layer 0 has A=1, A=2 and layer 2 has A=9, B=3, the result is A=1, A=2, B=3: A was marked
// after layer 0, so layer 2 adds only B.
SettingsInterface::KeyValueList LayeredSettingsInterface::GetKeyValueList(const char* section) const
{
  KeyValueList result;
  std::unordered_set<std::string> supplied_keys;
  for (const SettingsInterface* layer : m_layers)
  {
    if (!layer)
      continue;

    // Keys are marked only after the whole layer was appended, so a key that
    // repeats within one layer keeps all its values.
    const size_t first_new = result.size();
    // The returned list is a temporary that lives until the loop ends, so its strings can be moved
    // out.
    for (auto& [key, value] : layer->GetKeyValueList(section))
    {
      if (!supplied_keys.contains(key))
        result.emplace_back(std::move(key), std::move(value));
    }
    // Reads the keys back from `result`, because the loop above has moved them out of the layer's
    // list.
    for (size_t i = first_new; i < result.size(); i++)
      supplied_keys.insert(result[i].first);
  }
  return result;
}

void LayeredSettingsInterface::SetKeyValueList(const char*, const KeyValueList&)
{
  Panic("Attempt to call SetKeyValueList() on layered settings interface");
}

bool LayeredSettingsInterface::ContainsValue(const char* section, const char* key) const
{
  for (const SettingsInterface* layer : m_layers)
  {
    // Asks for presence only. A key whose text does not convert counts here, though a typed getter
    // may still return false for it.
    if (layer && layer->ContainsValue(section, key))
      return true;
  }
  return false;
}

// Deleting from a single layer does not make a key absent from the view: a later layer that has it
// then answers.
void LayeredSettingsInterface::DeleteValue(const char*, const char*)
{
  Panic("Attempt to call DeleteValue() on layered settings interface");
}

void LayeredSettingsInterface::ClearSection(const char*)
{
  Panic("Attempt to call ClearSection() on layered settings interface");
}

void LayeredSettingsInterface::RemoveSection(const char*)
{
  Panic("Attempt to call RemoveSection() on layered settings interface");
}

void LayeredSettingsInterface::RemoveEmptySections()
{
  Panic("Attempt to call RemoveEmptySections() on layered settings interface");
}
