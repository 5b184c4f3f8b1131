// Board code that is not part of this build yet, as far as the machine handlers call it: content
// loaders and set-ups fail with the board's name, hooks answer as for a board that does not run.
#include "core/arcade/board_entry_points.h"

#include "common/error.h"

namespace {
constexpr std::string_view SONY_ZN = "The Sony ZN board is not built yet.";

// Fails with the board's text: an empty optional for loaders, false for set-ups.
struct NotBuilt
{
  std::string_view text;
  Error* error;

  template<typename T>
  operator std::optional<T>() const
  {
    Error::SetStringView(error, text);
    return std::nullopt;
  }
  operator bool() const
  {
    Error::SetStringView(error, text);
    return false;
  }
};
} // namespace

namespace SonyZN {

#define SONY_ZN_CONTENT_LOADER_STANDIN(name, record)                                                                \
  std::optional<record> name(std::string_view, const ArcadeDatabase::GameEntry&, std::string_view,                 \
                             const ArcadeDatabase::FirmwareEntry&, Error* error)                                   \
  {                                                                                                                 \
    return NotBuilt{SONY_ZN, error};                                                                                \
  }
SONY_ZN_CONTENT_LOADER_STANDIN(ValidateTaitoGNetContent, TaitoGNetContent)
#undef SONY_ZN_CONTENT_LOADER_STANDIN

#define SONY_ZN_INITIALIZER_STANDIN(name, record)                                                                   \
  bool name(const BIOS::Image&, record, std::string_view, Error* error)                                            \
  {                                                                                                                 \
    return NotBuilt{SONY_ZN, error};                                                                                \
  }
SONY_ZN_INITIALIZER_STANDIN(InitializeBustAMove2, BustAMove2Content)
SONY_ZN_INITIALIZER_STANDIN(InitializeTaitoGNet, TaitoGNetContent)
#undef SONY_ZN_INITIALIZER_STANDIN

} // namespace SonyZN

namespace NamcoSystem12 {

bool DoState(StateWrapper&)
{
  return false;
}

} // namespace NamcoSystem12
