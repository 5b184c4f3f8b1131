// A post-processing stage: its name, its options and the interface a chain drives it through.
#pragma once

#include "util/gpu_texture.h"

#include "common/types.h"

#include <string>
#include <string_view>
#include <vector>

class Error;
class ProgressCallback;
class SettingsInterface;
struct GPUDisplayRect;

namespace PostProcessing {

struct ShaderOption
{
  static constexpr u32 MAX_VECTOR_COMPONENTS = 4;

  enum class Type : u32
  {
    Invalid,
    Bool,
    Int,
    Float,
  };

  // Bool and Int options read the components as s32, Float options as floats.
  union ValueVector
  {
    s32 int_value[MAX_VECTOR_COMPONENTS];
    float float_value[MAX_VECTOR_COMPONENTS];
  };
  static_assert(sizeof(ValueVector) == 16);

  std::string name;
  std::string ui_name;
  std::string dependent_option;
  std::string category;
  std::string tooltip;
  Type type = Type::Invalid;
  u32 vector_size = 0;
  bool is_color = false; // the components are red, green, blue and alpha, not a position's coordinates
  u32 buffer_offset = 0;
  u32 buffer_size = 0;
  ValueVector default_value = {};
  ValueVector min_value = {};
  ValueVector max_value = {};
  ValueVector step_value = {};
  ValueVector value = {};
  std::vector<std::string> choice_options;

  // Up to four ','-separated components; the ones not found are zeroed. Returns how many were found,
  // components that do not parse included (as 0).
  static u32 ParseFloatComponents(std::string_view text, ValueVector* result);
  static u32 ParseIntComponents(std::string_view text, ValueVector* result);

  // The stored text of the first `vector_size` components: "true"/"false", decimal integers or the
  // shortest floats that read back the same, joined by ','.
  static std::string ValueToString(Type type, u32 vector_size, const ValueVector& value);
};

class Shader
{
public:
  Shader();
  virtual ~Shader();

  virtual bool IsUsable() const = 0;
  virtual bool UsesDepthBuffer() const = 0;
  virtual bool ResizeOutput(GPUTexture::Format format, u32 width, u32 height) = 0;
  // False, with the reason in `error`, when the stage cannot be drawn.
  virtual bool CompilePipeline(GPUTexture::Format format, u32 width, u32 height, ProgressCallback* progress,
                               Error* error = nullptr) = 0;
  // Draws the stage's result of `input` into `final_target` (null: the swap chain, whose presentation the
  // stage begins) within `final_rect` (left, top, right, bottom). False stops the chain for this frame.
  virtual bool Apply(GPUTexture* input_color, GPUTexture* input_depth, GPUTexture* final_target,
                     const GPUDisplayRect& final_rect, s32 orig_width, s32 orig_height, s32 native_width,
                     s32 native_height, u32 target_width, u32 target_height) = 0;
  // Called after LoadOptions changed the option's value.
  virtual void NotifyOptionChanged(const ShaderOption& option);

  const std::string& GetName() const { return m_name; }
  const std::vector<ShaderOption>& GetOptions() const { return m_options; }
  std::vector<ShaderOption> TakeOptions() { return std::move(m_options); }

  // Takes every option's value from the stage section, defaults for missing keys.
  void LoadOptions(const SettingsInterface& si, const char* section);

protected:
  std::string m_name;
  std::vector<ShaderOption> m_options;
};

} // namespace PostProcessing
