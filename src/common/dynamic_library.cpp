#include "common/dynamic_library.h"

#include "common/error.h"

#include <fmt/format.h>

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

bool DynamicLibrary::Open(const char* filename, Error* error, bool export_symbols)
{
  Close();
  m_handle = dlopen(filename, RTLD_NOW | (export_symbols ? RTLD_GLOBAL : RTLD_LOCAL));
  if (m_handle)
    return true;

  const char* reason = dlerror();
  Error::SetStringFmt(error, "Loading {} failed: {}", filename, reason ? reason : "unknown error");
  return false;
}

bool DynamicLibrary::OpenFirst(std::span<const std::string> filenames, Error* error, bool export_symbols)
{
  Error first_error;
  for (const std::string& filename : filenames)
  {
    if (Open(filename.c_str(), first_error.IsValid() ? nullptr : &first_error, export_symbols))
      return true;
  }
  if (error)
    *error = std::move(first_error);
  return false;
}

void DynamicLibrary::SetMissingFunctionError(const char* name, Error* error)
{
  Error::SetStringFmt(error, "Failed to find function {}", name);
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

OnDemandLibrary::OnDemandLibrary(const char* display_name, std::span<const std::string> filenames, Resolver resolve)
  : m_display_name(display_name), m_filenames(filenames), m_resolve(resolve)
{
}

OnDemandLibrary::~OnDemandLibrary()
{
  // Other objects' destructors and threads may still call into it while the process ends.
  m_library.Release();
}

bool OnDemandLibrary::Load(Error* error)
{
  std::call_once(m_once, &OnDemandLibrary::LoadOnce, this);
  if (!m_loaded)
    Error::SetStringView(error, m_error);
  return m_loaded;
}

void OnDemandLibrary::LoadOnce()
{
  Error error;
  if (m_library.OpenFirst(m_filenames, &error) && m_resolve(m_library, &error))
  {
    m_loaded = true;
    return;
  }
  m_library.Close();
  m_error = fmt::format("Failed to load {}: {}", m_display_name, error.GetDescription());
}
