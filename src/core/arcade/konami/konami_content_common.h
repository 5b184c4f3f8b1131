// What the Konami content loaders share: set names compared without case, the database rows of a
// board's games, and the search and check of a game's CHD.
#pragma once

#include "core/arcade/arcade_database.h"

#include "common/error.h"

#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace Konami {

// Same length and the same letters, ASCII case ignored.
bool EqualIgnoringCase(std::string_view a, std::string_view b);

struct GameMedia
{
  const ArcadeDatabase::GameEntry* game;
  const ArcadeDatabase::MediaEntry* media;
};

// The games of a machine handler in database order, each with its first media of the role. A game
// without one is left out with an Error line: missing_message with the set name, under function.
// Empty when the database does not load.
std::vector<GameMedia> FindBoardGames(std::string_view machine_handler, std::string_view role, const char* function,
                                      const char* missing_message);

// A board's game table, filled once per process from the database. Definition is an aggregate of
// set name, title, hardware profile, media name and media SHA-1, in that order.
template<typename Definition, std::string_view Definition::*SET_NAME>
class GameTable
{
public:
  void FillOnce(std::string_view machine_handler, std::string_view role, const char* function,
                const char* missing_message)
  {
    if (m_filled)
      return;
    // A failed load leaves the table empty for the rest of the process.
    m_filled = true;
    for (const GameMedia& row : FindBoardGames(machine_handler, role, function, missing_message))
    {
      const ArcadeDatabase::GameEntry& game = *row.game;
      m_rows.push_back(Definition{game.id, game.title, game.hardwareProfile, row.media->name, row.media->sha1});
    }
  }

  // The set's row, case ignored; board ("GV" or "GQ") names it in the error when there is none.
  const Definition* Find(std::string_view board, std::string_view set_name, Error* error) const
  {
    for (const Definition& definition : m_rows)
    {
      if (EqualIgnoringCase(definition.*SET_NAME, set_name))
        return &definition;
    }
    Error::SetStringFmt(error, "Konami {} game '{}' is not a recognized {} set.", board, set_name, board);
    return nullptr;
  }

  std::span<const Definition> Rows() const { return m_rows; }
  void Reset() { *this = {}; }

private:
  std::vector<Definition> m_rows;
  bool m_filled = false;
};

// The image's file name when the database names no CHD for the game: ".chd" is appended unless a
// dot inside the name is followed by a character ("disc." gives "disc..chd", "d.isc" stays).
std::string MakeCHDFileName(std::string_view media_name);

// The CHD the database names for the game's media of the role; without that game or media, the
// file named after media_name in the game folders.
std::string FindCHDPath(std::string_view content_path, std::string_view set_name, std::string_view role,
                        std::string_view media_name);

// board is "GV" or "GQ" in the texts. The first fails when the file does not exist, the second when
// the SHA-1 in the CHD header is not the expected one (case ignored) or cannot be read.
bool CheckCHDExists(std::string_view board, std::string_view set_name, const std::string& path, Error* error);
bool CheckCHDSHA1(std::string_view board, const std::string& path, std::string_view expected, Error* error);

} // namespace Konami
