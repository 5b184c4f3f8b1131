// No machine handler writes arcade saves yet, so no set has any.
#include "core/arcade_save_state.h"

#include "common/error.h"

std::vector<ArcadeSaveState::SaveEntry> ArcadeSaveState::GetSaveList(std::string_view)
{
  return {};
}

bool ArcadeSaveState::RewriteSave(std::string_view, s32, std::string_view, Error* error)
{
  Error::SetStringView(error, "Arcade saves cannot be rewritten in this build.");
  return false;
}
