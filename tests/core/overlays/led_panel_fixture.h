// A published Cyber Lead cabinet whose LED frame the tests set, with the LED panel in its own window.
#pragma once

#include "core/arcade/cyber_lead/cabinet.h"
#include "core/arcade/cyber_lead/led_board.h"
#include "core/cyber_lead.h"
#include "core/imgui_manager.h"
#include "core/imgui_overlays.h"
#include "core/settings.h"
#include "core/system.h"

#include <gtest/gtest.h>

namespace {

class LEDPanelPublisherTest : public ::testing::Test
{
protected:
  void SetUp() override
  {
    m_cabinet.led_board->present = true;
    CyberLead::PublishCabinet(&m_cabinet);
    // The database is not loaded here: every set counts as a Cyber Lead game.
    CyberLead::PanelSource source = CyberLead::GetPanelSource();
    source.cabinet_support = [](std::string_view) -> u8 { return 1; };
    CyberLead::SetPanelSource(source);
    g_settings.arcade_namco_system12_cyber_lead_led_mode = 3;
    System::SetState(System::State::Running);
  }

  void TearDown() override
  {
    CyberLead::PublishCabinet(nullptr);
    Publish();
    g_settings.arcade_namco_system12_cyber_lead_led_mode = 0;
    System::SetState(System::State::Shutdown);
  }

  CyberLead::LEDFrame& Frame() { return m_cabinet.led_board->frame; }

  void SetFrame(u64 generation, bool valid = true)
  {
    Frame().valid = valid;
    Frame().generation = generation;
    Frame().pixels.fill(0);
    Frame().pixels[5] = 3;
    Frame().level_counts = {1535, 0, 0, 1};
    Frame().start = 0x1234;
    Frame().scroll_column = 7;
    Frame().scroll_row = 2;
  }

  // One presented frame; how many publications it made.
  static u64 Publish()
  {
    const u64 before = ImGuiManager::GetCyberLeadLEDSnapshotSequence();
    ImGuiManager::RenderCyberLeadLEDWindow();
    return ImGuiManager::GetCyberLeadLEDSnapshotSequence() - before;
  }

  CyberLead::CabinetState m_cabinet;
};

} // namespace
