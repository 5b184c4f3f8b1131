#include "util/input_manager.h"
#include "util/input_source.h"

std::unique_ptr<InputSource> InputManager::CreateDefaultSource(InputSourceKind kind)
{
  switch (kind)
  {
    default:
      return {};
  }
}
