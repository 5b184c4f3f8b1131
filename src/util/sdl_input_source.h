// Game controllers and joysticks through SDL2's joystick, game-controller and haptic subsystems.
#pragma once

#include "util/input_source.h"

#include <SDL.h>

#include <array>
#include <string>
#include <utility>
#include <vector>

class SDLInputSource final : public InputSource
{
public:
  static constexpr u32 MAX_LED_COLORS = 4;

  SDLInputSource();
  ~SDLInputSource() override;

  bool Initialize(SettingsInterface& si, std::unique_lock<std::mutex>& settings_lock) override;
  void UpdateSettings(SettingsInterface& si, std::unique_lock<std::mutex>& settings_lock) override;
  bool ReloadDevices() override;
  void Shutdown() override;
  void PollEvents() override;

  std::optional<InputBindingKey> ParseKeyString(std::string_view device, std::string_view binding) override;
  TinyString ConvertKeyToString(InputBindingKey key) override;
  TinyString ConvertKeyToDisplayText(InputBindingKey key) override;

  std::vector<std::pair<std::string, std::string>> EnumerateDevices() override;
  std::vector<InputBindingKey> EnumerateMotors() override;
  bool GetStandardPadMapping(std::string_view device, StandardPadMapping* mapping) override;
  void SetMotorIntensity(InputBindingKey large_key, InputBindingKey small_key, float large_intensity,
                         float small_intensity) override;
  void SetMotorIntensity(InputBindingKey key, float intensity) override;

  bool HandleEvent(const SDL_Event* event);

  static u32 GetPlayerLEDColour(const SettingsInterface& si, u32 player_id);

private:
  struct DeviceRecord
  {
    SDL_Haptic* haptic = nullptr;
    SDL_GameController* game_controller = nullptr;
    SDL_Joystick* joystick = nullptr;
    std::array<u16, 2> rumble_intensity = {};
    int haptic_left_right_effect = -1;
    int joystick_id = -1;
    int player_id = -1;
    bool use_game_controller_rumble = false;
    std::vector<bool> axis_used_in_gc_map;
    std::vector<bool> button_used_in_gc_map;
    std::vector<u8> last_hat_state;
  };
  using ControllerList = std::vector<DeviceRecord>;

  void ReadSettings(const SettingsInterface& si);
  void SetHints();
  bool InitializeSubsystem();
  void ShutdownSubsystem();
  bool OpenDevice(int index, bool is_gamecontroller);
  bool RemoveDevice(int joystick_index);
  ControllerList::iterator GetControllerDataForJoystickId(int id);
  ControllerList::iterator GetControllerDataForPlayerId(int id);
  int GetFreePlayerId() const;
  void SendRumbleUpdate(DeviceRecord* cd);
  void SetControllerLED(DeviceRecord& cd);

  static void ForwardSDLLog(void* userdata, int category, SDL_LogPriority priority, const char* message);

  ControllerList m_controllers;
  std::array<u32, MAX_LED_COLORS> m_led_colors = {};
  std::vector<std::pair<std::string, std::string>> m_sdl_hints;
  bool m_sdl_subsystem_initialized = false;
  bool m_controller_enhanced_mode = false;
  bool m_controller_ps5_player_led = false;
  // The database is optional: its absence is told once, not at each restart of the subsystem.
  bool m_missing_db_reported = false;
};
