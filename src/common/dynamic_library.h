// A shared library loaded at run time by file name, for the optional libraries.
#pragma once

#include <string>

class Error;

class DynamicLibrary
{
public:
  DynamicLibrary() = default;
  DynamicLibrary(const DynamicLibrary&) = delete;
  DynamicLibrary(DynamicLibrary&& other) noexcept;
  DynamicLibrary& operator=(const DynamicLibrary&) = delete;
  DynamicLibrary& operator=(DynamicLibrary&& other) noexcept;
  ~DynamicLibrary();

  // File names without a folder go through the system's library search.
  bool Open(const char* filename, Error* error);
  void Close();
  bool IsOpen() const { return m_handle != nullptr; }

  void* GetSymbolAddress(const char* name) const;

  template<typename T>
  bool GetSymbol(const char* name, T* ptr) const
  {
    *ptr = reinterpret_cast<T>(GetSymbolAddress(name));
    return *ptr != nullptr;
  }

private:
  void* m_handle = nullptr;
};
