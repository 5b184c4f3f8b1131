// A shared library loaded at run time by file name, for the optional libraries.
#pragma once

#include <mutex>
#include <span>
#include <string>

class Error;

// For a table of functions named by an X-macro LIST(X): LIST(DYNAMIC_LIBRARY_POINTER) declares one member
// per function, typed from the function's own declaration; LIST(DYNAMIC_LIBRARY_LOOK_UP), where
// `library`, `table` and `error` are in scope, looks each up and returns false at the first missing one.
#define DYNAMIC_LIBRARY_POINTER(name) decltype(&::name) name = nullptr;
#define DYNAMIC_LIBRARY_LOOK_UP(name)                                                                               \
  if (!library.GetRequiredFunction(#name, &table.name, error))                                                      \
    return false;

class DynamicLibrary
{
public:
  DynamicLibrary() = default;
  DynamicLibrary(const DynamicLibrary&) = delete;
  DynamicLibrary(DynamicLibrary&& other) noexcept;
  DynamicLibrary& operator=(const DynamicLibrary&) = delete;
  DynamicLibrary& operator=(DynamicLibrary&& other) noexcept;
  ~DynamicLibrary();

  // File names without a folder go through the system's library search. With `export_symbols`, the
  // library's symbols serve the libraries loaded after it.
  bool Open(const char* filename, Error* error, bool export_symbols = false);
  // Opens the first of the names that loads; on failure the error is the first name's.
  bool OpenFirst(std::span<const std::string> filenames, Error* error, bool export_symbols = false);
  void Close();
  // Forgets the handle without closing it: the library stays loaded until the process ends.
  void Release() { m_handle = nullptr; }
  bool IsOpen() const { return m_handle != nullptr; }

  void* GetSymbolAddress(const char* name) const;

  template<typename T>
  bool GetSymbol(const char* name, T* ptr) const
  {
    *ptr = reinterpret_cast<T>(GetSymbolAddress(name));
    return *ptr != nullptr;
  }

  // GetSymbol for a function the caller cannot do without: "Failed to find function NAME" when missing.
  template<typename T>
  bool GetRequiredFunction(const char* name, T* ptr, Error* error) const
  {
    if (GetSymbol(name, ptr))
      return true;
    SetMissingFunctionError(name, error);
    return false;
  }

private:
  static void SetMissingFunctionError(const char* name, Error* error);

  void* m_handle = nullptr;
};

// A library of required functions, loaded the first time any thread asks and kept until the process
// ends. `resolve` looks the functions up into the owner's table; the owner reads that table only
// after Load() succeeded.
class OnDemandLibrary
{
public:
  using Resolver = bool (*)(const DynamicLibrary& library, Error* error);

  OnDemandLibrary(const char* display_name, std::span<const std::string> filenames, Resolver resolve);
  ~OnDemandLibrary();

  // False with the reason ("Failed to load NAME: ...") when the library or a function is missing,
  // then and on every later call.
  bool Load(Error* error);

private:
  void LoadOnce();

  const char* m_display_name;
  std::span<const std::string> m_filenames;
  Resolver m_resolve;
  std::once_flag m_once;
  DynamicLibrary m_library;
  std::string m_error;
  bool m_loaded = false;
};

// SDL2's file names: the runtime package installs the versioned one, the -dev package the link name.
inline const std::string SDL2_LIBRARY_FILENAMES[] = {"libSDL2-2.0.so.0", "libSDL2-2.0.so"};
