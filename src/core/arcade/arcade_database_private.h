// The database's parse steps and value readers, and what its tests reach besides the public calls.
#pragma once

#include "core/arcade/arcade_database.h"
#include "core/arcade/yaml_reader.h"

namespace ArcadeDatabase::Internal {

bool GetString(const YamlNode& node, std::string_view key, std::string& value, bool required);
bool GetUnsigned(const YamlNode& node, std::string_view key, u32& value, bool required);
bool GetUnsigned(const YamlNode& node, std::string_view key, u16& value, bool required);
bool GetUnsigned(const YamlNode& node, std::string_view key, u8& value, bool required);
bool GetSigned(const YamlNode& node, std::string_view key, s8& value);
bool GetFloat(const YamlNode& node, std::string_view key, float& value);
bool GetBool(const YamlNode& node, std::string_view key, bool& value);
bool GetOptionalBool(const YamlNode& node, std::string_view key, std::optional<bool>& value);

bool ParseSystem(std::string_view id, const YamlNode& node, SystemEntry& system);
bool ParseControlLayout(std::string_view id, const YamlNode& node, ControlLayout& layout);
bool ParseGame(std::string_view id, const YamlNode& node, GameEntry& game);

// Forgets the loaded database and both search indexes, so that the next call loads again.
void ResetForTest();

} // namespace ArcadeDatabase::Internal
