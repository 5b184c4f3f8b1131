// The document's member definitions are compiled in this file only.
#define SI_IMPLEMENTATION
#include "common/ini_settings_interface.h"
#include "common/error.h"
#include "common/file_system.h"
#include "common/log.h"

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <cstdio>
#include <cstring>
#include <mutex>
#include <tuple>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

LOG_CHANNEL(INISettingsInterface);

namespace {

// Serialises loads and saves of every settings file in the process.
struct State
{
  // Guards only the file work in Load() and Save(): getters and setters touch m_ini without it.
  // std::mutex is not recursive, so nothing called while it is held may call Load() or Save()
  // again, on any object.
  std::mutex file_mutex;
};
State s_state;

// Collects SimpleIni's output, turning each line end into CR LF. SimpleIni
// writes line ends as separate "\n" pieces and comments line by line, so every
// LF in the output ends a line.
class CRLFStringWriter final : public CSimpleIniA::OutputWriter
{
public:
  // Keeps a reference, so the string must outlive the writer; text is appended after whatever the
  // string already holds.
  explicit CRLFStringWriter(std::string& out) : m_out(out) {}

  void Write(const char* text) override
  {
    for (; *text != '\0'; text++)
    {
      // "a = 1" plus LF, six characters, becomes seven. A CR already in the text is copied
      // unchanged, so input that ended its lines in CR LF would come out with two CRs.
      if (*text == '\n')
        m_out.push_back('\r');
      m_out.push_back(*text);
    }
  }

private:
  std::string& m_out;
};

// std::to_chars gives the shortest text that reads back as the same value and ignores the locale,
// so the decimal separator stays a point. T must remain the caller's type: 0.1f yields "0.1" as a
// float, but "0.10000000149011612" once widened to double.
template<typename T>
TinyString FormatShortestFloat(T value)
{
  char text[64];
  const auto result = std::to_chars(text, text + sizeof(text), value);
  // to_chars writes no terminating zero, so the length has to come from result.ptr. The shortest
  // form of a double fits well inside 64 characters.
  return TinyString(std::string_view(text, static_cast<size_t>(result.ptr - text)));
}

// write() may take fewer bytes than offered, so the loop resumes at the first unwritten one: of 10
// bytes with 4 taken, the next call starts at offset 4 and offers 6. Empty data succeeds without
// any write.
bool WriteAll(int fd, const std::string& data, Error* error)
{
  size_t written = 0;
  while (written < data.size())
  {
    const ssize_t count = ::write(fd, data.data() + written, data.size() - written);
    if (count < 0)
    {
      // A signal interrupted the call before anything was written; `written` is unchanged and the
      // same range is offered again.
      if (errno == EINTR)
        continue;
      Error::SetErrno(error, "write() failed: ", errno);
      return false;
    }
    written += static_cast<size_t>(count);
  }
  return true;
}

// Permissions of a settings file that did not exist before.
constexpr u32 NEW_FILE_PERMISSIONS = 0644;
constexpr u32 OWNER_ONLY_PERMISSIONS = 0600;

bool IsLineEnd(char ch)
{
  return ch == '\r' || ch == '\n';
}

// A line whose first non-blank character is '[' but that has no ']' is not an
// entry. SimpleIni skips such a line but keeps its text as the section name of
// the entries that follow; blanking the line first keeps them in their section.
void BlankUnclosedSectionHeaders(std::string& data)
{
  size_t line_start = 0;
  while (line_start < data.size())
  {
    size_t line_end = line_start;
    while (line_end < data.size() && !IsLineEnd(data[line_end]))
      line_end++;

    // On a blank line the search stops at the line end or runs to npos, and `first < line_end`
    // rejects both before data[first] is read. A ']' found only on a later line, or not at all
    // (npos), also compares >= line_end, so "[Pad" is blanked while "[Pad]" stays. Overwriting
    // with spaces keeps the length, so the offsets remain valid.
    const size_t first = data.find_first_not_of(" \t", line_start);
    if (first < line_end && data[first] == '[' && data.find(']', first) >= line_end)
      std::fill(data.begin() + static_cast<std::ptrdiff_t>(first), data.begin() + static_cast<std::ptrdiff_t>(line_end),
                ' ');

    // Steps over one line-end character. With CR LF the LF is then seen as an empty line, which
    // changes nothing.
    line_start = line_end + 1;
  }
}

} // namespace

// These options steer both parsing and writing, so they have to be set before the first Load().
INISettingsInterface::INISettingsInterface(std::string path) : m_path(std::move(path))
{
  m_ini.SetUnicode(true);
  // Lets a key occur several times in a section. Without it a later line would replace the earlier
  // one and string lists would shrink to one item.
  m_ini.SetMultiKey(true);
  m_ini.SetMultiLine(false);
  m_ini.SetSpaces(true);
  // Quote characters are treated as part of the value.
  m_ini.SetQuotes(false);
  m_ini.SetAllowKeyOnly(false);
}

INISettingsInterface::~INISettingsInterface()
{
  // There is no caller left to take an error, hence nullptr. A document that was only loaded is
  // not dirty, so its file is not rewritten.
  if (m_dirty)
    Save(nullptr);
}

bool INISettingsInterface::Load(Error* error)
{
  if (m_path.empty())
  {
    Error::SetStringView(error, "Filename is not set.");
    return false;
  }

  std::unique_lock lock(s_state.file_mutex);
  std::FILE* fp = FileSystem::OpenCFile(m_path.c_str(), "rb", error);
  if (!fp)
    return false;

  std::optional<std::string> data = FileSystem::ReadStreamToString(fp, nullptr);
  std::fclose(fp);

  // Starts as a failure so that an unreadable stream, which leaves `data` empty, takes the same
  // error path as a parse failure.
  SI_Error rc = SI_FILE;
  if (data.has_value())
  {
    BlankUnclosedSectionHeaders(data.value());
    rc = m_ini.LoadData(data->data(), data->size());
  }
  // SimpleIni's errors are negative; its other results are zero or positive and count as success.
  if (rc < 0)
  {
    Error::SetStringFmt(error, "INI LoadFile() failed: {}", static_cast<int>(rc));
    return false;
  }
  return true;
}

bool INISettingsInterface::Serialize(std::string* out, Error* error) const
{
  CRLFStringWriter writer(*out);
  const SI_Error rc = m_ini.Save(writer, false);
  if (rc < 0)
  {
    Error::SetStringFmt(error, "INI SaveFile() failed: {}", static_cast<int>(rc));
    return false;
  }
  return true;
}

// Writes the data to a new file beside the target. Every byte must reach the
// disk before the caller renames it over the target, so a full disk or a crash
// never leaves a short settings file.
bool INISettingsInterface::WriteTemporaryFile(const std::string& data, const std::string& target_path,
                                              u32 permissions, std::string* temp_path, Error* error)
{
  *temp_path = target_path + ".XXXXXXX";
  // mkstemp() writes the name it chose into the string, which is how Save() learns what to rename.
  // It creates the file with mode 0600, so the content is not readable by others before fchmod()
  // sets the final mode.
  const int fd = ::mkstemp(temp_path->data());
  if (fd < 0)
  {
    Error::SetErrno(error, "mkstemp() failed: ", errno);
    return false;
  }

  bool written = WriteAll(fd, data, error);
  // Each step runs only if the earlier ones succeeded, so `error` keeps the first failure. Unlike
  // the mode given to open(), the one given to fchmod() is not reduced by the umask.
  if (written && ::fchmod(fd, static_cast<mode_t>(permissions)) != 0)
  {
    Error::SetErrno(error, "fchmod() failed: ", errno);
    written = false;
  }
  if (written && ::fsync(fd) != 0)
  {
    Error::SetErrno(error, "fsync() failed: ", errno);
    written = false;
  }
  // The descriptor is closed on every path, but a close error is reported only when nothing failed
  // before it.
  if (::close(fd) != 0 && written)
  {
    Error::SetErrno(error, "close() failed: ", errno);
    written = false;
  }
  // On failure the temporary file is removed here; on success it belongs to the caller, who must
  // rename or delete it.
  if (!written)
    FileSystem::DeleteFile(temp_path->c_str(), nullptr);
  return written;
}

// Stores the names only. The value is looked up at each save, so the mode follows the document's
// content at that moment; an empty key turns the rule off.
void INISettingsInterface::SetOwnerOnlyWhileSet(std::string section, std::string key)
{
  m_secret_section = std::move(section);
  m_secret_key = std::move(key);
}

u32 INISettingsInterface::GetSavePermissions(std::optional<u32> existing) const
{
  const u32 permissions = existing.value_or(NEW_FILE_PERMISSIONS);
  if (m_secret_key.empty())
    return permissions;
  const char* secret = m_ini.GetValue(m_secret_section.c_str(), m_secret_key.c_str(), "");
  // The mask can only take bits away: 0644 and 0660 become 0600, while 0400 stays 0400. Without a
  // secret the existing mode is passed on unchanged.
  return (secret && *secret) ? (permissions & OWNER_ONLY_PERMISSIONS) : permissions;
}

bool INISettingsInterface::Save(Error* error)
{
  if (m_path.empty())
  {
    Error::SetStringView(error, "Filename is not set.");
    return false;
  }

  std::unique_lock lock(s_state.file_mutex);
  // A settings file that is a link keeps the link: the file it names is replaced.
  const FileSystem::ReplacementTarget target = FileSystem::GetReplacementTarget(m_path);
  std::string data;
  std::string temp_path;
  // Serialising comes first, so a document that cannot be written out leaves no temporary file
  // behind.
  if (!Serialize(&data, error) ||
      !WriteTemporaryFile(data, target.path, GetSavePermissions(target.permissions), &temp_path, error))
  {
    WARNING_LOG("Failed to save settings to '{}'.", m_path);
    return false;
  }

  if (!FileSystem::RenamePath(temp_path.c_str(), target.path.c_str(), error))
  {
    Error::AddPrefixFmt(error, "Failed to rename '{}' to '{}': ", temp_path, target.path);
    FileSystem::DeleteFile(temp_path.c_str(), nullptr);
    return false;
  }

  // Reached only after the rename. A failed save leaves the flag as it was, so a dirty document is
  // tried again by a later Save() or the destructor.
  m_dirty = false;
  return true;
}

void INISettingsInterface::CopyFrom(const INISettingsInterface& other)
{
  // The names in `sections` point into other's storage. Copying from itself would delete a section
  // and then go on using its freed name.
  if (&other == this)
    return;

  CSimpleIniA::TNamesDepend sections;
  other.m_ini.GetAllSections(sections);
  sections.sort(CSimpleIniA::Entry::KeyOrder());
  for (const CSimpleIniA::Entry& section : sections)
  {
    const KeyValueList items = other.GetKeyValueList(section.pItem);
    m_ini.Delete(section.pItem, nullptr);
    // The last argument, false, adds a value instead of replacing, so a key that repeats in
    // `items` keeps all its values.
    for (const auto& [key, value] : items)
      m_ini.SetValue(section.pItem, key.c_str(), value.c_str(), nullptr, false);
  }
}

void INISettingsInterface::Clear()
{
  m_ini.Reset();
}

bool INISettingsInterface::IsEmpty() const
{
  CSimpleIniA::TNamesDepend sections;
  m_ini.GetAllSections(sections);
  // Sections without keys do not count: a document holding just "[Pad]" is empty.
  return std::none_of(sections.begin(), sections.end(),
                      [this](const CSimpleIniA::Entry& section) { return m_ini.GetSectionSize(section.pItem) > 0; });
}

// The typed getters share this pattern: the nullptr default lets ConvertText() tell an absent key
// from one with an empty value.
bool INISettingsInterface::GetIntValue(const char* section, const char* key, s32* value) const
{
  return ConvertText(m_ini.GetValue(section, key, nullptr), value);
}

bool INISettingsInterface::GetUIntValue(const char* section, const char* key, u32* value) const
{
  return ConvertText(m_ini.GetValue(section, key, nullptr), value);
}

bool INISettingsInterface::GetFloatValue(const char* section, const char* key, float* value) const
{
  return ConvertText(m_ini.GetValue(section, key, nullptr), value);
}

bool INISettingsInterface::GetDoubleValue(const char* section, const char* key, double* value) const
{
  return ConvertText(m_ini.GetValue(section, key, nullptr), value);
}

bool INISettingsInterface::GetBoolValue(const char* section, const char* key, bool* value) const
{
  return ConvertText(m_ini.GetValue(section, key, nullptr), value);
}

bool INISettingsInterface::GetSmallStringValue(const char* section, const char* key, SmallStringBase* value) const
{
  return ConvertText(m_ini.GetValue(section, key, nullptr), value);
}

bool INISettingsInterface::GetStringValue(const char* section, const char* key, std::string* value) const
{
  return ConvertText(m_ini.GetValue(section, key, nullptr), value);
}

// Replaces every value of the key; an existing key keeps its place in the file.
void INISettingsInterface::SetValue(const char* section, const char* key, const char* value)
{
  m_dirty = true;
  m_ini.SetValue(section, key, value, nullptr, true);
}

void INISettingsInterface::SetIntValue(const char* section, const char* key, s32 value)
{
  SetValue(section, key, FormatIntText(value).c_str());
}

void INISettingsInterface::SetUIntValue(const char* section, const char* key, u32 value)
{
  SetValue(section, key, FormatUIntText(value).c_str());
}

void INISettingsInterface::SetFloatValue(const char* section, const char* key, float value)
{
  SetValue(section, key, FormatShortestFloat(value).c_str());
}

void INISettingsInterface::SetDoubleValue(const char* section, const char* key, double value)
{
  SetValue(section, key, FormatShortestFloat(value).c_str());
}

void INISettingsInterface::SetBoolValue(const char* section, const char* key, bool value)
{
  SetValue(section, key, value ? "true" : "false");
}

void INISettingsInterface::SetStringValue(const char* section, const char* key, const char* value)
{
  SetValue(section, key, value);
}

std::vector<std::string> INISettingsInterface::GetStringList(const char* section, const char* key) const
{
  std::vector<std::string> items;
  CSimpleIniA::TNamesDepend values;
  if (!m_ini.GetAllValues(section, key, values))
    return items;
  // SimpleIni does not promise an order for the values, so they are sorted back into the order in
  // which they were loaded or added.
  values.sort(CSimpleIniA::Entry::LoadOrder());
  items.reserve(values.size());
  for (const CSimpleIniA::Entry& value : values)
    items.emplace_back(value.pItem);
  return items;
}

// Deletes the old values, then appends the new ones, so the key moves behind the section's other
// entries. An empty list removes the key but keeps the section.
void INISettingsInterface::SetStringList(const char* section, const char* key, const std::vector<std::string>& items)
{
  m_dirty = true;
  m_ini.Delete(section, key, false);
  for (const std::string& item : items)
    m_ini.SetValue(section, key, item.c_str(), nullptr, false);
}

bool INISettingsInterface::RemoveFromStringList(const char* section, const char* key, const char* item)
{
  m_dirty = true;
  // The final true also drops the section once its last key is gone; DeleteValue() passes false
  // and keeps it.
  return m_ini.DeleteValue(section, key, item, true);
}

bool INISettingsInterface::AddToStringList(const char* section, const char* key, const char* item)
{
  CSimpleIniA::TNamesDepend values;
  if (m_ini.GetAllValues(section, key, values))
  {
    for (const CSimpleIniA::Entry& value : values)
    {
      // The comparison is exact, so "Pad" and "pad" are two items. A duplicate returns before
      // m_dirty is set and causes no rewrite.
      if (std::strcmp(value.pItem, item) == 0)
        return false;
    }
  }

  m_dirty = true;
  m_ini.SetValue(section, key, item, nullptr, false);
  return true;
}

SettingsInterface::KeyValueList INISettingsInterface::GetKeyValueList(const char* section) const
{
  // Every value carries its load order; listing by it reproduces the file's lines.
  std::vector<std::tuple<int, const char*, const char*>> entries;
  CSimpleIniA::TNamesDepend keys;
  m_ini.GetAllKeys(section, keys);
  // A repeated key is listed once here, so its values need a query of their own. For the lines
  // A=1, B=2, A=3 the loops collect A=1, A=3, B=2, and the sort restores A=1, B=2, A=3.
  for (const CSimpleIniA::Entry& key : keys)
  {
    CSimpleIniA::TNamesDepend values;
    m_ini.GetAllValues(section, key.pItem, values);
    for (const CSimpleIniA::Entry& value : values)
      entries.emplace_back(value.nOrder, key.pItem, value.pItem);
  }
  std::sort(entries.begin(), entries.end(),
            [](const auto& lhs, const auto& rhs) { return std::get<0>(lhs) < std::get<0>(rhs); });

  KeyValueList items;
  items.reserve(entries.size());
  // The entries held pointers into m_ini; the result gets its own strings and stays valid when the
  // document changes.
  for (const auto& [order, key, value] : entries)
    items.emplace_back(key, value);
  return items;
}

void INISettingsInterface::SetKeyValueList(const char* section, const KeyValueList& items)
{
  m_ini.Delete(section, nullptr);
  for (const auto& [key, value] : items)
    m_ini.SetValue(section, key.c_str(), value.c_str(), nullptr, false);
}

bool INISettingsInterface::ContainsValue(const char* section, const char* key) const
{
  // A key with an empty value, "Key=", is present too.
  return m_ini.GetValue(section, key, nullptr) != nullptr;
}

void INISettingsInterface::DeleteValue(const char* section, const char* key)
{
  m_dirty = true;
  m_ini.Delete(section, key, false);
}

void INISettingsInterface::ClearSection(const char* section)
{
  m_dirty = true;
  m_ini.Delete(section, nullptr);
  // A null key creates the section without entries, so it still exists afterwards, unlike after
  // RemoveSection().
  m_ini.SetValue(section, nullptr, nullptr);
}

void INISettingsInterface::RemoveSection(const char* section)
{
  // Removing an absent section leaves m_dirty alone, so it does not cause a save.
  if (!m_ini.GetSection(section))
    return;
  m_dirty = true;
  m_ini.Delete(section, nullptr);
}

void INISettingsInterface::RemoveEmptySections()
{
  CSimpleIniA::TNamesDepend sections;
  m_ini.GetAllSections(sections);
  // The list was taken beforehand, so deleting sections does not disturb the loop.
  for (const CSimpleIniA::Entry& section : sections)
  {
    if (m_ini.GetSectionSize(section.pItem) > 0)
      continue;
    m_dirty = true;
    m_ini.Delete(section.pItem, nullptr);
  }
}
