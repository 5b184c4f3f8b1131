#include "common/dynamic_library.h"

#include "common/error.h"

#include <dlfcn.h>
#include <utility>

DynamicLibrary::DynamicLibrary(DynamicLibrary&& other) noexcept : m_handle(std::exchange(other.m_handle, nullptr))
{
}

DynamicLibrary& DynamicLibrary::operator=(DynamicLibrary&& other) noexcept
{
  if (this != &other)
  {
    Close();
    m_handle = std::exchange(other.m_handle, nullptr);
  }
  return *this;
}

DynamicLibrary::~DynamicLibrary()
{
  Close();
}

bool DynamicLibrary::Open(const char* filename, Error* error)
{
  Close();
  m_handle = dlopen(filename, RTLD_NOW);
  if (m_handle)
    return true;

  const char* reason = dlerror();
  Error::SetStringFmt(error, "Loading {} failed: {}", filename, reason ? reason : "unknown error");
  return false;
}

void DynamicLibrary::Close()
{
  if (m_handle)
    dlclose(std::exchange(m_handle, nullptr));
}

void* DynamicLibrary::GetSymbolAddress(const char* name) const
{
  return m_handle ? dlsym(m_handle, name) : nullptr;
}
