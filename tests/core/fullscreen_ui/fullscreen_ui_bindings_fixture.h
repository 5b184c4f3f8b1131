// The settings fixture on an emulation thread (the binding hook asserts it runs there) with one fake
// pad source: "Pad-N/ButtonM" buttons shown as "BtnM", and "Pad-N/{+,-,Full}AxisM[~]" axes.
#pragma once

#include "core/system.h"

#include "util/input_manager.h"
#include "util/input_source.h"

#include "fullscreen_ui_settings_fixture.h"
#include "support/idle_input_source.h"

#include <memory>
#include <optional>
#include <mutex>

namespace TestSupport {

// Buttons convert both ways, so Button(0, 1) prints as "Pad-0/Button1" and parses back to the same
// key, while axes are only printed: ParseKeyString turns down any binding that does not begin with
// "Button".
class FakePadSource final : public IdleInputSource
{
public:
  std::optional<InputBindingKey> ParseKeyString(std::string_view device, std::string_view binding) override
  {
    const std::optional<u32> index = ParseDeviceIndex(device, "Pad-");
    if (!index.has_value() || !binding.starts_with("Button"))
      return std::nullopt;
    const std::optional<u32> code = InputManager::ParseNonNegativeNumber(binding.substr(6));
    if (!code.has_value())
      return std::nullopt;
    return Button(*index, *code);
  }

  TinyString ConvertKeyToString(InputBindingKey key) override
  {
    // Axis 3 of pad 0 pushed left prints as "Pad-0/-Axis3"; an inverted full-range one as
    // "Pad-0/FullAxis3~".
    if (key.control_type == InputSubtype::Axis)
      return TinyString::from_format("Pad-{}/{}Axis{}{}", static_cast<u32>(key.device_index), AxisPrefix(key),
                                     key.code, key.inverted ? "~" : "");
    return TinyString::from_format("Pad-{}/Button{}", static_cast<u32>(key.device_index), key.code);
  }

  TinyString ConvertKeyToDisplayText(InputBindingKey key) override
  {
    return (key.control_type == InputSubtype::Button) ? TinyString::from_format("Btn{}", key.code) : TinyString();
  }

  std::vector<std::pair<std::string, std::string>> EnumerateDevices() override { return {{"Pad-0", "Fake pad"}}; }

  static InputBindingKey Button(u32 device, u32 code)
  {
    return InputManager::MakeSourceKey(InputSourceKind::SDL, device, InputSubtype::Button, code);
  }
  static InputBindingKey Axis(u32 device, u32 code)
  {
    return InputManager::MakeSourceKey(InputSourceKind::SDL, device, InputSubtype::Axis, code);
  }
};

// The fake pad as the only device source, on this thread made the emulation thread, while it lives.
class FakePadInput
{
public:
  explicit FakePadInput(SettingsInterface& settings)
  {
    // Set before the sources are updated below, since they are built through this factory; kinds
    // other than SDL get none.
    InputManager::SetSourceFactory([](InputSourceKind kind) -> std::unique_ptr<InputSource> {
      return (kind == InputSourceKind::SDL) ? std::make_unique<FakePadSource>() : nullptr;
    });
    // Fatal gtest assertions cannot be used in a constructor, so the result is kept for SetUp to
    // check.
    m_started = System::CPUThreadInitialize(nullptr);
    std::mutex mutex;
    // The mutex is local and guards nothing shared; it only supplies the lock the call takes.
    std::unique_lock lock(mutex);
    InputManager::UpdateInputSourceState(settings, lock);
  }
  ~FakePadInput()
  {
    // A test may end with a capture still waiting, so its hook is removed before the sources
    // close.
    InputManager::RemoveHook();
    InputManager::CloseSources();
    InputManager::SetSourceFactory(nullptr);
    System::CPUThreadShutdown();
  }
  // The destructor undoes process-wide state, which a copy would undo twice.
  FakePadInput(const FakePadInput&) = delete;
  FakePadInput& operator=(const FakePadInput&) = delete;

  bool Started() const { return m_started; }

private:
  bool m_started = false;
};

// A settings fixture over the fake pad.
template<typename Base>
class WithFakePad : public Base
{
protected:
  void SetUp() override
  {
    Base::SetUp();
    // A fatal failure in the base only returns from its own SetUp, so it is checked here.
    if (this->HasFatalFailure())
      return;
    m_pad.emplace(this->m_settings);
    ASSERT_TRUE(m_pad->Started());
  }
  void TearDown() override
  {
    // Reset by hand, as the member would otherwise outlive the base's teardown; does nothing if
    // SetUp stopped early.
    m_pad.reset();
    Base::TearDown();
  }

  std::optional<FakePadInput> m_pad;
};

} // namespace TestSupport
