/*
 * Swaps the daughterboard entry points for functions that log each call as text, for as long as
 * one RecordingDaughterboards object lives. The lambdas and stop functions capture nothing, so
 * they reach that object through one file-wide pointer, which allows a single recorder at a time.
 * Starts pass through one helper, which can refuse on request, and stops through a template made
 * once per board. The constructor sets the pointer before it installs the table, and the
 * destructor undoes both in reverse.
 */
#include "sony_zn_daughterboard_doubles.h"

#include "common/error.h"

#include <fmt/format.h>

#include <utility>

namespace ArcadeTest {
namespace {

using SonyZN::Daughterboard;

RecordingDaughterboards* s_recorder = nullptr;

std::string Sizes(std::span<const u8> a)
{
  return fmt::format("{}", a.size());
}
std::string Sizes(std::span<const u8> a, std::span<const u8> b)
{
  return fmt::format("{},{}", a.size(), b.size());
}

// Logs the call before looking at refusing, so a refused start shows in calls but not in running.
// With QSound refusing and images of 8 and 16 bytes, calls gains "start QSound(8,16)" and the
// result is false.
bool Start(Daughterboard board, const std::string& arguments, Error* error)
{
  const char* name = RecordingDaughterboards::Name(board);
  s_recorder->calls.push_back(fmt::format("start {}({})", name, arguments));
  if (s_recorder->refusing.contains(board))
  {
    Error::SetStringFmt(error, "{} refused.", name);
    return false;
  }
  s_recorder->running.insert(board);
  return true;
}

// A stop entry gets no argument that says which board it belongs to, so each board needs its own
// function. Stopping a board that isn't running is still logged; the erase then does nothing.
template<Daughterboard board>
void Stop()
{
  s_recorder->calls.push_back(fmt::format("stop {}", RecordingDaughterboards::Name(board)));
  s_recorder->running.erase(board);
}

// Expands to &Stop<0>, &Stop<1> and so on, so slot n of the table stops the board whose enum value
// is n.
template<size_t... index>
auto StopDoubles(std::index_sequence<index...>)
{
  return decltype(SonyZN::DaughterboardEntryPoints::shutdown){&Stop<static_cast<Daughterboard>(index)>...};
}

} // namespace

const char* RecordingDaughterboards::Name(Daughterboard board)
{
  // The enum value is the index, with no range check: keep the names in enum order and never pass
  // Count.
  constexpr const char* NAMES[] = {"AtlusSound",   "EightingRaizingSound", "QSound",     "TaitoFX1ASound",
                                   "TaitoFX1BZoom", "TecmoCBAJSound",       "TecmoGR2Link", "AcclaimATA",
                                   "TimeWarnerATA", "AcclaimRAX"};
  return NAMES[static_cast<size_t>(board)];
}

RecordingDaughterboards::RecordingDaughterboards()
{
  s_recorder = this;
  SonyZN::DaughterboardEntryPoints doubles;
  doubles.shutdown = StopDoubles(std::make_index_sequence<static_cast<size_t>(Daughterboard::Count)>());
  doubles.atlus_sound = [](std::vector<u8> program, std::vector<u8> samples, Error* error) {
    return Start(Daughterboard::AtlusSound, Sizes(program, samples), error);
  };
  doubles.eighting_raizing_sound = [](std::vector<u8> program, std::vector<u8> samples, Error* error) {
    return Start(Daughterboard::EightingRaizingSound, Sizes(program, samples), error);
  };
  doubles.qsound = [](std::span<const u8> program, std::span<const u8> samples, Error* error) {
    return Start(Daughterboard::QSound, Sizes(program, samples), error);
  };
  doubles.taito_fx1a_sound = [](std::span<const u8> program, std::span<const u8> samples, Error* error) {
    return Start(Daughterboard::TaitoFX1ASound, Sizes(program, samples), error);
  };
  doubles.taito_fx1b_zoom = [](std::span<const u8> program, std::span<const u8> samples, std::span<u8> shared) {
    // This entry has no Error parameter, so a refusal shows only in the false result.
    return Start(Daughterboard::TaitoFX1BZoom, Sizes(program, samples) + "," + Sizes(shared), nullptr);
  };
  doubles.tecmo_cbaj_sound = [](std::span<const u8> program, std::span<const u8> samples, Error* error) {
    return Start(Daughterboard::TecmoCBAJSound, Sizes(program, samples), error);
  };
  doubles.tecmo_gr2_link = [](std::span<const u8> program, Error* error) {
    return Start(Daughterboard::TecmoGR2Link, Sizes(program), error);
  };
  doubles.acclaim_ata = [](std::string_view path, Error* error) {
    return Start(Daughterboard::AcclaimATA, std::string(path), error);
  };
  doubles.time_warner_ata = [](std::string_view path, Error* error) {
    return Start(Daughterboard::TimeWarnerATA, std::string(path), error);
  };
  doubles.acclaim_rax = [](std::span<const u8> rom, Error* error) {
    return Start(Daughterboard::AcclaimRAX, Sizes(rom), error);
  };
  m_saved = SonyZN::SetDaughterboardEntryPoints(doubles);
}

RecordingDaughterboards::~RecordingDaughterboards()
{
  SonyZN::SetDaughterboardEntryPoints(m_saved);
  s_recorder = nullptr;
}

} // namespace ArcadeTest
