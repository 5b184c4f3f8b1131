// Read-only view over up to three settings interfaces. Reads ask layer 0 first
// and layer 2 last; the first layer that has a convertible value answers.
// Writing through the view is a programming error and panics.
#pragma once

#include "common/settings_interface.h"

#include <array>

class LayeredSettingsInterface final : public SettingsInterface
{
public:
  // Layer slots of the global settings.
  enum Layer : u32
  {
    LAYER_GAME = 0,
    LAYER_INPUT = 1,
    LAYER_BASE = 2,
    NUM_LAYERS = 3,
  };

  LayeredSettingsInterface();
  ~LayeredSettingsInterface() override;

  // The view does not own its layers; installing one leaves the old one alone.
  SettingsInterface* GetLayer(u32 index) const { return m_layers[index]; }
  void SetLayer(u32 index, SettingsInterface* sif) { m_layers[index] = sif; }

  bool Save(Error* error = nullptr) override;
  void Clear() override;
  bool IsEmpty() const override;

  bool GetIntValue(const char* section, const char* key, s32* value) const override;
  bool GetUIntValue(const char* section, const char* key, u32* value) const override;
  bool GetFloatValue(const char* section, const char* key, float* value) const override;
  bool GetDoubleValue(const char* section, const char* key, double* value) const override;
  bool GetBoolValue(const char* section, const char* key, bool* value) const override;
  bool GetSmallStringValue(const char* section, const char* key, SmallStringBase* value) const override;
  bool GetStringValue(const char* section, const char* key, std::string* value) const override;

  void SetIntValue(const char* section, const char* key, s32 value) override;
  void SetUIntValue(const char* section, const char* key, u32 value) override;
  void SetFloatValue(const char* section, const char* key, float value) override;
  void SetDoubleValue(const char* section, const char* key, double value) override;
  void SetBoolValue(const char* section, const char* key, bool value) override;
  void SetStringValue(const char* section, const char* key, const char* value) override;

  // The list of the first layer whose list is not empty; lists are not merged.
  std::vector<std::string> GetStringList(const char* section, const char* key) const override;
  void SetStringList(const char* section, const char* key, const std::vector<std::string>& items) override;
  bool RemoveFromStringList(const char* section, const char* key, const char* item) override;
  bool AddToStringList(const char* section, const char* key, const char* item) override;

  // All values of a key come from the first layer that has it (keys compare
  // exactly); layer 0's pairs first, then keys only later layers have.
  KeyValueList GetKeyValueList(const char* section) const override;
  void SetKeyValueList(const char* section, const KeyValueList& items) override;

  bool ContainsValue(const char* section, const char* key) const override;
  void DeleteValue(const char* section, const char* key) override;
  void ClearSection(const char* section) override;
  void RemoveSection(const char* section) override;
  void RemoveEmptySections() override;

  using SettingsInterface::GetBoolValue;
  using SettingsInterface::GetDoubleValue;
  using SettingsInterface::GetFloatValue;
  using SettingsInterface::GetIntValue;
  using SettingsInterface::GetSmallStringValue;
  using SettingsInterface::GetStringValue;
  using SettingsInterface::GetUIntValue;

private:
  template<typename T>
  using Getter = bool (SettingsInterface::*)(const char*, const char*, T*) const;

  template<typename T>
  bool GetFirst(Getter<T> getter, const char* section, const char* key, T* value) const;

  std::array<SettingsInterface*, NUM_LAYERS> m_layers{};
};
