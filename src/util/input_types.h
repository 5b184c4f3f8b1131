// Binding keys: the 64-bit names of every host input that can be bound.
#pragma once

#include "common/types.h"

#include <functional>
#include <string>
#include <utility>
#include <variant>
#include <vector>

enum class InputSourceKind : u32
{
  Keyboard,
  Pointer,
  Sensor,
  DInput,
  XInput,
  SDL,
  RawInput,
  Count,
};

enum class InputSubtype : u32
{
  Button = 0,
  Axis = 1,
  Hat = 2,
  Motor = 3,
  Haptic = 4,
};

enum class InputModifier : u32
{
  None = 0,
  NegativeHalf = 1,
  WholeAxis = 2,
};
using KeyRangeModifier = InputModifier;

enum class InputPointerAxis : u8
{
  X,
  Y,
  WheelX,
  WheelY,
  Count,
};
using PointerAxis = InputPointerAxis;

// One key seen two ways: as fields for building and reading it, and as one number for comparing
// and hashing. The fields before code fill the low word (4 + 8 + 3 + 2 + 1 + 14 = 32 bits) and
// code fills the high one, so a device index must stay below 256.
union InputBindingKey
{
  struct
  {
    InputSourceKind kind : 4;
    u32 device_index : 8;
    InputSubtype control_type : 3;
    InputModifier range : 2;
    u32 inverted : 1;
    // Takes part in operator== and in the hash through bits, so it must stay zero, or keys for the
    // same control would compare as different.
    u32 unused : 14;
    u32 code;
  };
  u64 bits;

  bool operator==(const InputBindingKey& k) const { return bits == k.bits; }
  bool operator!=(const InputBindingKey& k) const { return bits != k.bits; }

  // The key without its half-axis and invert bits: what bindings are matched on.
  InputBindingKey MaskDirection() const
  {
    InputBindingKey r;
    // The three bits from bit 15 up are range and inverted. For XInput, device 1, Axis,
    // NegativeHalf and code 2, bits is 0x200009014 and the result 0x200001014, the same as for
    // that axis without a half.
    r.bits = bits & ~(u64(0x7) << 15);
    return r;
  }
};
static_assert(sizeof(InputBindingKey) == sizeof(u64));

struct InputBindingKeyHash
{
  // Hashes the same 64 bits that operator== compares, so equal keys give equal hashes.
  size_t operator()(const InputBindingKey& k) const { return std::hash<u64>{}(k.bits); }
};

// A control by its place on a standard pad, whatever the device calls it.
enum class StandardPadControl : u8
{
  Unknown,
  // The d-pad runs up, right, left, down, but the sticks run up, right, down, left, so an offset
  // within one group does not carry over to the other.
  DPadUp,
  DPadRight,
  DPadLeft,
  DPadDown,
  LeftStickUp,
  LeftStickRight,
  LeftStickDown,
  LeftStickLeft,
  LeftStickClick,
  RightStickUp,
  RightStickRight,
  RightStickDown,
  RightStickLeft,
  RightStickClick,
  FaceTop,
  FaceRight,
  FaceBottom,
  FaceLeft,
  Back,
  Start,
  Guide,
  LeftShoulder,
  LeftTrigger,
  RightShoulder,
  RightTrigger,
  SmallMotor,
  LargeMotor,
  Count,
};
using StandardPadMapping = std::vector<std::pair<StandardPadControl, std::string>>;

struct InputBindingInfo
{
  enum class Type : u8
  {
    Unknown,
    Button,
    Axis,
    HalfAxis,
    Motor,
    Pointer, // a whole device: light gun or trackball
    Device,
    Macro,
  };
};

struct PointerDeviceInfo
{
  std::string identifier;
  std::string display_name;
  std::string description;
  bool available = false;
};

namespace InputManager {
static constexpr u32 POINTER_SLOT_COUNT = 8;
static constexpr u32 MAX_CHORD_KEYS = 4;
static constexpr u32 KEYPAD_FLAG = 0x20000000u;

using AxisHandler = std::function<void(float)>;
using ButtonHandler = std::function<void(s32)>;
using BindingHandler = std::variant<AxisHandler, ButtonHandler>;
using PointerMoveCallback = std::function<void(InputBindingKey, float)>;
using DevicePointerCallback = std::function<void(float, float)>;

InputBindingKey MakeHostKeyboardKey(u32 code);
InputBindingKey MakePointerButtonKey(u32 index, u32 button);
InputBindingKey MakePointerAxisKey(u32 index, InputPointerAxis axis);
InputBindingKey MakeSourceKey(InputSourceKind kind, u32 index, InputSubtype subtype, u32 code);
} // namespace InputManager

namespace InputInterceptHook {
enum class CallbackResult
{
  ConsumeEvent,
  PassEvent,
  UnhookAndConsume,
  UnhookAndPass,
};
using Callback = std::function<CallbackResult(InputBindingKey key, float value)>;
} // namespace InputInterceptHook
