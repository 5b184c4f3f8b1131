// The daughterboards and drives the makers' set-ups start and stop, gathered in one table. The
// defaults are the boards' own functions; tests put recording doubles in their place.
#pragma once

#include "core/arcade/sony_zn/acclaim_ata.h"
#include "core/arcade/sony_zn/sony_zn_daughterboards.h"
#include "core/arcade/sony_zn/time_warner_ata.h"

#include <array>

namespace SonyZN {

enum class Daughterboard : u8
{
  AtlusSound,
  EightingRaizingSound,
  QSound,
  TaitoFX1ASound,
  TaitoFX1BZoom,
  TecmoCBAJSound,
  TecmoGR2Link,
  AcclaimATA,
  TimeWarnerATA,
  AcclaimRAX,
  Count,
};

struct DaughterboardEntryPoints
{
  // Indexed by Daughterboard.
  std::array<void (*)(), static_cast<size_t>(Daughterboard::Count)> shutdown = {
    &AtlusZN1Sound::Shutdown,  &EightingRaizingSound::Shutdown, &QSound::Shutdown,      &TaitoFX1ASound::Shutdown,
    &TaitoFX1BZoom::Shutdown,  &TecmoCBAJSound::Shutdown,       &TecmoGR2Link::Shutdown, &AcclaimATA::Shutdown,
    &TimeWarnerATA::Shutdown, &AcclaimRAX::Shutdown};

  decltype(&AtlusZN1Sound::Initialize) atlus_sound = &AtlusZN1Sound::Initialize;
  decltype(&EightingRaizingSound::Initialize) eighting_raizing_sound = &EightingRaizingSound::Initialize;
  decltype(&QSound::Initialize) qsound = &QSound::Initialize;
  decltype(&TaitoFX1ASound::Initialize) taito_fx1a_sound = &TaitoFX1ASound::Initialize;
  decltype(&TaitoFX1BZoom::Initialize) taito_fx1b_zoom = &TaitoFX1BZoom::Initialize;
  decltype(&TecmoCBAJSound::Initialize) tecmo_cbaj_sound = &TecmoCBAJSound::Initialize;
  decltype(&TecmoGR2Link::Initialize) tecmo_gr2_link = &TecmoGR2Link::Initialize;
  decltype(&AcclaimATA::Initialize) acclaim_ata = &AcclaimATA::Initialize;
  decltype(&TimeWarnerATA::Initialize) time_warner_ata = &TimeWarnerATA::Initialize;
  decltype(&AcclaimRAX::Initialize) acclaim_rax = &AcclaimRAX::Initialize;
};

// The table the set-ups call through.
const DaughterboardEntryPoints& GetDaughterboardEntryPoints();
// Replaces the table (tests); returns the one it replaced.
DaughterboardEntryPoints SetDaughterboardEntryPoints(const DaughterboardEntryPoints& entry_points);

} // namespace SonyZN
