// Run-time shader translation: GLSL written for Vulkan to SPIR-V through shaderc, and SPIR-V to HLSL,
// GLSL or GLSL ES through SPIRV-Cross. Both libraries are optional and loaded when first needed; only
// their headers' types are used at build time. Debian's libshaderc needs our support module
// (libvorlax-shaderc-support.so, from the program's folder) loaded before it.
#include "util/gpu_device.h"

#include "common/assert.h"
#include "common/dynamic_library.h"
#include "common/error.h"
#include "common/file_system.h"
#include "common/log.h"
#include "common/path.h"

#include <shaderc/shaderc.h>
#include <spirv_cross/spirv_cross_c.h>

#include <cstdlib>
#include <cstring>

LOG_CHANNEL(GPUDevice);

namespace {

// One list drives both the pointer members of ShadercLibrary and the look-ups in LoadShaderc, so a
// function added here is declared and resolved together. Each name is required: if the library
// lacks one, loading fails. A function that may be absent has to be handled outside the list, as
// shaderc_compilation_status_to_string is.
#define SHADERC_FUNCTIONS(X)                                                                                        \
  X(shaderc_compiler_initialize)                                                                                    \
  X(shaderc_compiler_release)                                                                                       \
  X(shaderc_compile_options_initialize)                                                                             \
  X(shaderc_compile_options_release)                                                                                \
  X(shaderc_compile_options_set_source_language)                                                                    \
  X(shaderc_compile_options_set_generate_debug_info)                                                                \
  X(shaderc_compile_options_set_optimization_level)                                                                 \
  X(shaderc_compile_options_set_target_env)                                                                         \
  X(shaderc_compile_into_spv)                                                                                       \
  X(shaderc_result_release)                                                                                         \
  X(shaderc_result_get_length)                                                                                      \
  X(shaderc_result_get_num_warnings)                                                                                \
  X(shaderc_result_get_bytes)                                                                                       \
  X(shaderc_result_get_compilation_status)                                                                          \
  X(shaderc_result_get_error_message)

// Works like the list above, for SpirvCrossLibrary and LoadSpirvCross.
#define SPIRV_CROSS_FUNCTIONS(X)                                                                                    \
  X(spvc_context_create)                                                                                            \
  X(spvc_context_destroy)                                                                                           \
  X(spvc_context_set_error_callback)                                                                                \
  X(spvc_context_parse_spirv)                                                                                       \
  X(spvc_context_create_compiler)                                                                                   \
  X(spvc_compiler_create_compiler_options)                                                                          \
  X(spvc_compiler_create_shader_resources)                                                                          \
  X(spvc_compiler_get_execution_model)                                                                              \
  X(spvc_compiler_options_set_bool)                                                                                 \
  X(spvc_compiler_options_set_uint)                                                                                 \
  X(spvc_compiler_install_compiler_options)                                                                         \
  X(spvc_compiler_require_extension)                                                                                \
  X(spvc_compiler_compile)                                                                                          \
  X(spvc_resources_get_resource_list_for_type)                                                                      \
  X(spvc_compiler_hlsl_add_resource_binding)

struct ShadercLibrary
{
  // Our support module (glslang and the SPIR-V Tools functions libshaderc needs), when it is found.
  DynamicLibrary support;
  DynamicLibrary library;
  SHADERC_FUNCTIONS(DYNAMIC_LIBRARY_POINTER)
  // Newer releases only: Debian's shaderc has no text for a status.
  const char* (*shaderc_compilation_status_to_string)(shaderc_compilation_status) = nullptr;
  // Made last by LoadShaderc, so a non-null value means that the library is open and its required
  // pointers are set. The same compiler serves each compilation until the library is unloaded.
  shaderc_compiler_t compiler = nullptr;
};

struct SpirvCrossLibrary
{
  DynamicLibrary library;
  SPIRV_CROSS_FUNCTIONS(DYNAMIC_LIBRARY_POINTER)
};

// Shared by the whole process: devices use the same loaded libraries, and unloading them affects
// every device.
ShadercLibrary s_shaderc;
SpirvCrossLibrary s_spirv_cross;
bool s_exit_handler_registered = false;

// Debian's packages install only these names: the versioned runtime, and the link name with the -dev package.
std::vector<std::string> s_shaderc_names = {"libshaderc.so.1", "libshaderc.so"};
// Worked out during static initialisation, because the path depends on where the program is.
std::vector<std::string> s_shaderc_support_names = GPUDevice::GetDefaultShadercSupportNames();
std::vector<std::string> s_spirv_cross_names = {"libspirv-cross-c-shared.so.0", "libspirv-cross-c-shared.so"};

void UnloadShaderc()
{
  // libshaderc never frees the glslang initialiser its first compiler makes: once a compiler was made,
  // the library (and the support module it uses) stay resident, and a later load finds them again.
  if (s_shaderc.compiler)
  {
    s_shaderc.shaderc_compiler_release(s_shaderc.compiler);
    s_shaderc.library.Release();
    s_shaderc.support.Release();
  }
  // Otherwise libshaderc goes before the module whose symbols it would use.
  s_shaderc.library.Close();
  // Clears the function pointers and the compiler along with the handles, so the next LoadShaderc
  // starts from nothing. Assignment goes through the members in order of declaration, support
  // first, so it cannot be left to close the two in the right order.
  s_shaderc = ShadercLibrary();
}

void UnloadSpirvCross()
{
  // Replaces the handle and the pointers together, so an open library never stands beside cleared
  // pointers.
  s_spirv_cross = SpirvCrossLibrary();
}

void UnloadTranslationLibraries()
{
  UnloadShaderc();
  UnloadSpirvCross();
}

void RegisterExitHandler()
{
  if (s_exit_handler_registered)
    return;
  // The flag keeps a single registration when the libraries are unloaded and loaded again, as
  // atexit() has no way to take a handler back. A handler registered after the statics above were
  // constructed runs before their destructors, so it still finds them alive.
  s_exit_handler_registered = true;
  std::atexit(UnloadTranslationLibraries);
}

// Loads on the first call and returns at once after that. A failure at any required step unloads
// what was opened, so a later call tries again from the start.
bool LoadShaderc(Error* error)
{
  if (s_shaderc.compiler)
    return true;

  // Without the support module, a libshaderc that loads on its own is still used.
  s_shaderc.support.OpenFirst(s_shaderc_support_names, nullptr, true);
  if (!s_shaderc.library.OpenFirst(s_shaderc_names, error))
  {
    Error::AddPrefix(error, "Failed to load shaderc: ");
    UnloadShaderc();
    return false;
  }

// Expands to one check per listed name: #name is the symbol to find and s_shaderc.name the pointer
// to fill. The return leaves LoadShaderc itself, so the first missing symbol ends the load with
// its own error.
#define LOOK_UP(name)                                                                                               \
  if (!s_shaderc.library.GetRequiredFunction(#name, &s_shaderc.name, error))                                        \
  {                                                                                                                 \
    UnloadShaderc();                                                                                                \
    return false;                                                                                                   \
  }
  SHADERC_FUNCTIONS(LOOK_UP)
#undef LOOK_UP
  s_shaderc.library.GetSymbol("shaderc_compilation_status_to_string", &s_shaderc.shaderc_compilation_status_to_string);

  // Has to follow the look-ups, since it calls through one of the pointers. Until it succeeds,
  // UnloadShaderc really closes the library instead of leaving it resident.
  s_shaderc.compiler = s_shaderc.shaderc_compiler_initialize();
  if (!s_shaderc.compiler)
  {
    Error::SetStringView(error, "shaderc_compiler_initialize() failed");
    UnloadShaderc();
    return false;
  }

  RegisterExitHandler();
  return true;
}

// No lasting object is made here, so the open handle itself marks the library as loaded. That
// holds only because a failed look-up resets the whole struct: an open library with some pointers
// unset would pass for loaded on the next call.
bool LoadSpirvCross(Error* error)
{
  if (s_spirv_cross.library.IsOpen())
    return true;

  if (!s_spirv_cross.library.OpenFirst(s_spirv_cross_names, error))
  {
    Error::AddPrefix(error, "Failed to load spirv-cross: ");
    return false;
  }

#define LOOK_UP(name)                                                                                               \
  if (!s_spirv_cross.library.GetRequiredFunction(#name, &s_spirv_cross.name, error))                                \
  {                                                                                                                 \
    UnloadSpirvCross();                                                                                             \
    return false;                                                                                                   \
  }
  SPIRV_CROSS_FUNCTIONS(LOOK_UP)
#undef LOOK_UP

  RegisterExitHandler();
  return true;
}

shaderc_shader_kind GetShadercKind(GPUShaderStage stage)
{
  switch (stage)
  {
    case GPUShaderStage::Fragment:
      return shaderc_glsl_fragment_shader;
    case GPUShaderStage::Geometry:
      return shaderc_glsl_geometry_shader;
    case GPUShaderStage::Compute:
      return shaderc_glsl_compute_shader;
    case GPUShaderStage::Vertex:
    default:
      return shaderc_glsl_vertex_shader;
  }
}

// Prefers the library's own text and falls back to a table when that function was not found. The
// table is indexed by the numeric status, so its order must follow shaderc's enum: status 2 gives
// "compilation_error", while 9 is past the last name and gives "unknown".
const char* GetStatusText(shaderc_compilation_status status)
{
  if (s_shaderc.shaderc_compilation_status_to_string)
    return s_shaderc.shaderc_compilation_status_to_string(status);

  static constexpr const char* names[] = {"success",          "invalid_stage",        "compilation_error",
                                          "internal_error",   "null_result_object",   "invalid_assembly",
                                          "validation_error", "transformation_error", "configuration_error"};
  // As an unsigned value, a negative status becomes very large and fails the range test too.
  const size_t index = static_cast<size_t>(status);
  return (index < std::size(names)) ? names[index] : "unknown";
}

// Receives the Error given to spvc_context_set_error_callback as userdata. The step that failed
// then sets its own text in the same Error through check(), so the library's message is kept by
// the log line.
void SpirvCrossErrorCallback(void* userdata, const char* message)
{
  ERROR_LOG("SPIRV-Cross reported an error: {}", message);
  Error::SetStringView(static_cast<Error*>(userdata), message);
}

} // namespace

// Runs during static initialisation to fill s_shaderc_support_names, so it must not depend on
// objects in other files that are constructed at start-up.
std::vector<std::string> GPUDevice::GetDefaultShadercSupportNames()
{
  return {Path::Combine(Path::GetDirectory(FileSystem::GetProgramPath()), SHADERC_SUPPORT_MODULE_NAME)};
}

// The names are read only when a library is loaded, so the loaded ones are dropped first and the
// next compilation or translation uses the new lists. Call it with no such work in progress, since
// it clears the pointers that work goes through.
void GPUDevice::SetTranslationLibraryNames(std::vector<std::string> shaderc_names,
                                           std::vector<std::string> spirv_cross_names,
                                           std::vector<std::string> shaderc_support_names)
{
  UnloadTranslationLibraries();
  s_shaderc_names = std::move(shaderc_names);
  s_spirv_cross_names = std::move(spirv_cross_names);
  s_shaderc_support_names = std::move(shaderc_support_names);
}

// Writes SPIR-V to out_binary as bytes and leaves it untouched on failure. When the compilation
// itself fails, the error holds the status name and the compiler's messages, and the source is
// also passed to DumpBadShader.
bool GPUDevice::CompileGLSLShaderToVulkanSpv(GPUShaderStage stage, GPUShaderLanguage source_language,
                                             std::string_view source, const char* entry_point, bool optimization,
                                             bool nonsemantic_debug_info, DynamicHeapArray<u8>* out_binary,
                                             Error* error)
{
  // Tested before loading, so an unsupported language gives the same error whether or not shaderc
  // is installed.
  if (source_language != GPUShaderLanguage::GLSLVK)
  {
    Error::SetStringFmt(error, "Unsupported source language for transpile: {}",
                        GetShaderLanguageName(source_language));
    return false;
  }

  if (!LoadShaderc(error))
    return false;

  // Options are made for each call, while the compiler is kept. They are released at the end of
  // the method, so a return added before that point would leak them.
  shaderc_compile_options_t options = s_shaderc.shaderc_compile_options_initialize();
  AssertMsg(options, "shaderc_compile_options_initialize() failed");

  s_shaderc.shaderc_compile_options_set_source_language(options, shaderc_source_language_glsl);
  s_shaderc.shaderc_compile_options_set_target_env(options, shaderc_target_env_vulkan, 0);
  // This shaderc takes no flags here: debug information is asked for by debug devices only.
  static_cast<void>(nonsemantic_debug_info);
  if (m_debug_device)
    s_shaderc.shaderc_compile_options_set_generate_debug_info(options);
  s_shaderc.shaderc_compile_options_set_optimization_level(
    options, optimization ? shaderc_optimization_level_performance : shaderc_optimization_level_zero);

  // The length is passed along, so the source needs no terminating null. The text "source" is the
  // file name that shaderc shows in its messages.
  shaderc_compilation_result_t result =
    s_shaderc.shaderc_compile_into_spv(s_shaderc.compiler, source.data(), source.length(), GetShadercKind(stage),
                                       "source", entry_point, options);
  // A null result is treated as an internal error. Success therefore implies a result, and the
  // success branch can use it without another test.
  const shaderc_compilation_status status =
    result ? s_shaderc.shaderc_result_get_compilation_status(result) : shaderc_compilation_status_internal_error;
  if (status != shaderc_compilation_status_success)
  {
    // With a result, this view points into memory the result owns, so the release has to wait
    // until the error, the log and the dump have used it.
    const std::string_view errors = result ? s_shaderc.shaderc_result_get_error_message(result) : "null result object";
    Error::SetStringFmt(error, "Failed to compile shader to SPIR-V: {}\n{}", GetStatusText(status), errors);
    ERROR_LOG("Failed to compile shader to SPIR-V: {}\n{}", GetStatusText(status), errors);
    DumpBadShader(source, errors);
  }
  else
  {
    // Warnings come through the same call as errors, and do not make the compilation fail.
    if (s_shaderc.shaderc_result_get_num_warnings(result) != 0)
      WARNING_LOG("Shader compiled with warnings:\n{}", s_shaderc.shaderc_result_get_error_message(result));

    // The length counts bytes, not 32-bit words: the five-word header of a module alone is 20. The
    // bytes belong to the result, so they are copied out before it is released.
    const size_t spirv_size = s_shaderc.shaderc_result_get_length(result);
    out_binary->resize(spirv_size);
    std::memcpy(out_binary->data(), s_shaderc.shaderc_result_get_bytes(result), spirv_size);
  }

  if (result)
    s_shaderc.shaderc_result_release(result);
  s_shaderc.shaderc_compile_options_release(options);
  return (status == shaderc_compilation_status_success);
}

// Runs SPIRV-Cross in a fixed order: parse, create the compiler, set options, install them,
// compile. The target version is a GLSL version such as 330 for GLSL and GLSL ES, and a shader
// model such as 50 (5.0) for HLSL. Output is assigned only on success.
bool GPUDevice::TranslateVulkanSpvToLanguage(std::span<const u8> spirv, GPUShaderLanguage target_language,
                                             u32 target_version, std::string* output, Error* error)
{
  if (!LoadSpirvCross(error))
    return false;

  const SpirvCrossLibrary& lib = s_spirv_cross;
  spvc_context ctx;
  // Done outside the lambda below: if it fails, there is no context to destroy.
  spvc_result sres = lib.spvc_context_create(&ctx);
  if (sres != SPVC_SUCCESS)
  {
    Error::SetStringFmt(error, "spvc_context_create() failed: {}", static_cast<int>(sres));
    return false;
  }

  // Every step below reports its own text; the context goes in every case.
  const auto translate = [&]() -> bool {
    // Installed before the first parse, so that messages from parsing are caught as well.
    lib.spvc_context_set_error_callback(ctx, SpirvCrossErrorCallback, error);

    // Turns a result code into a bool, so that steps can be chained with ||. The chain stops at
    // the first failure, which matters because later steps use handles that the earlier ones fill
    // in.
    const auto check = [&](spvc_result res, const char* what) {
      if (res == SPVC_SUCCESS)
        return true;
      Error::SetStringFmt(error, "{} failed: {}", what, static_cast<int>(res));
      return false;
    };

    spvc_parsed_ir ir;
    // The size is given in 32-bit words: 1024 bytes are passed as 256. A remainder of one to three
    // bytes is dropped by the division.
    if (!check(lib.spvc_context_parse_spirv(ctx, reinterpret_cast<const SpvId*>(spirv.data()), spirv.size() / 4, &ir),
               "spvc_context_parse_spirv()"))
    {
      return false;
    }

    spvc_backend backend;
    // Only picks the code generator. Whether a language can be translated is settled by the second
    // switch, which sets the options for it.
    switch (target_language)
    {
      case GPUShaderLanguage::HLSL:
        backend = SPVC_BACKEND_HLSL;
        break;
      case GPUShaderLanguage::GLSL:
      case GPUShaderLanguage::GLSLES:
      case GPUShaderLanguage::GLSLVK:
        backend = SPVC_BACKEND_GLSL;
        break;
      case GPUShaderLanguage::MSL:
        backend = SPVC_BACKEND_MSL;
        break;
      default:
        backend = SPVC_BACKEND_NONE;
        break;
    }

    spvc_compiler compiler;
    spvc_compiler_options options;
    spvc_resources resources;
    // With TAKE_OWNERSHIP the compiler takes over the parsed module, so ir must not be used again
    // after this call.
    if (!check(lib.spvc_context_create_compiler(ctx, backend, ir, SPVC_CAPTURE_MODE_TAKE_OWNERSHIP, &compiler),
               "spvc_context_create_compiler()") ||
        !check(lib.spvc_compiler_create_compiler_options(compiler, &options),
               "spvc_compiler_create_compiler_options()") ||
        !check(lib.spvc_compiler_create_shader_resources(compiler, &resources),
               "spvc_compiler_create_shader_resources()"))
    {
      return false;
    }

    // Only the two counts are used later, by the HLSL case, to decide which bindings to register.
    const spvc_reflected_resource* ubos = nullptr;
    size_t ubos_count = 0;
    const spvc_reflected_resource* textures = nullptr;
    size_t textures_count = 0;
    if (!check(lib.spvc_resources_get_resource_list_for_type(resources, SPVC_RESOURCE_TYPE_UNIFORM_BUFFER, &ubos,
                                                             &ubos_count),
               "spvc_resources_get_resource_list_for_type()") ||
        !check(lib.spvc_resources_get_resource_list_for_type(resources, SPVC_RESOURCE_TYPE_SAMPLED_IMAGE, &textures,
                                                             &textures_count),
               "spvc_resources_get_resource_list_for_type()"))
    {
      return false;
    }
    // HLSL bindings are registered per stage, so the stage is read from the module itself.
    const SpvExecutionModel execmodel = lib.spvc_compiler_get_execution_model(compiler);

    switch (target_language)
    {
      case GPUShaderLanguage::GLSL:
      case GPUShaderLanguage::GLSLES:
      {
        const bool es = (target_language == GPUShaderLanguage::GLSLES);
        // These are the versions in which layout(binding) became part of each language. The option
        // is on for GLSL 460 and GLSL ES 310, and off for GLSL 330 and GLSL ES 300.
        const bool enable_420pack = es ? (target_version >= 310) : (target_version >= 420);
        if (!check(lib.spvc_compiler_options_set_uint(options, SPVC_COMPILER_OPTION_GLSL_VERSION, target_version),
                   "spvc_compiler_options_set_uint(SPVC_COMPILER_OPTION_GLSL_VERSION)") ||
            !check(lib.spvc_compiler_options_set_bool(options, SPVC_COMPILER_OPTION_GLSL_ES, es),
                   "spvc_compiler_options_set_bool(SPVC_COMPILER_OPTION_GLSL_ES)") ||
            !check(lib.spvc_compiler_options_set_bool(options, SPVC_COMPILER_OPTION_GLSL_ENABLE_420PACK_EXTENSION,
                                                      enable_420pack),
                   "spvc_compiler_options_set_bool(SPVC_COMPILER_OPTION_GLSL_ENABLE_420PACK_EXTENSION)"))
        {
          return false;
        }
      }
      break;

      case GPUShaderLanguage::HLSL:
      {
        // With the base vertex option off, the HLSL reads the vertex and instance indices
        // directly, and there is no extra constant buffer for the caller to fill with base values.
        if (!check(lib.spvc_compiler_options_set_uint(options, SPVC_COMPILER_OPTION_HLSL_SHADER_MODEL, target_version),
                   "spvc_compiler_options_set_uint(SPVC_COMPILER_OPTION_HLSL_SHADER_MODEL)") ||
            !check(lib.spvc_compiler_options_set_bool(
                     options, SPVC_COMPILER_OPTION_HLSL_SUPPORT_NONZERO_BASE_VERTEX_BASE_INSTANCE, false),
                   "spvc_compiler_options_set_bool(SPVC_COMPILER_OPTION_HLSL_SUPPORT_NONZERO_BASE_VERTEX_BASE_"
                   "INSTANCE)"))
        {
          return false;
        }

        // Set 0 goes to the uniform buffer when the shader has one, so the textures' sets start at
        // 1 then and at 0 otherwise.
        u32 start_set = 0;
        if (ubos_count > 0)
        {
          // Maps set 0, binding 0 to constant buffer register b0 in space 0. The four pairs are
          // space and register for constant buffer, unordered access, shader resource and sampler;
          // only the first matters for a uniform buffer.
          const spvc_hlsl_resource_binding rb = {execmodel, 0, 0, {0, 0}, {0, 0}, {0, 0}, {0, 0}};
          if (!check(lib.spvc_compiler_hlsl_add_resource_binding(compiler, &rb),
                     "spvc_compiler_hlsl_add_resource_binding()"))
          {
            return false;
          }
          start_set = 1;
        }
        if (textures_count > 0)
        {
          // Goes through all the sampler slots rather than textures_count, as the count says
          // nothing about which slots are used: textures in slots 0 and 3 give a count of 2.
          for (u32 i = 0; i < MAX_TEXTURE_SAMPLERS; i++)
          {
            const spvc_hlsl_resource_binding rb = {execmodel, start_set + i, i, {0, 0}, {0, 0}, {0, i}, {0, i}};
            if (!check(lib.spvc_compiler_hlsl_add_resource_binding(compiler, &rb),
                       "spvc_compiler_hlsl_add_resource_binding()"))
            {
              return false;
            }
          }
        }
      }
      break;

      // Reached by each language without a case above, even if a backend was chosen for it
      // earlier, so output is never produced with options left unset.
      default:
        Error::SetStringFmt(error, "Unsupported target language {}.", GetShaderLanguageName(target_language));
        return false;
    }

    const char* text = nullptr;
    // The options set above take effect only once they are installed, so this comes after the
    // switch and before the compile step.
    if (!check(lib.spvc_compiler_install_compiler_options(compiler, options),
               "spvc_compiler_install_compiler_options()") ||
        !check(lib.spvc_compiler_compile(compiler, &text), "spvc_compiler_compile()"))
    {
      return false;
    }
    // A successful result code with no text still counts as a failure, so callers never get an
    // empty shader as a success.
    if (!text || text[0] == '\0')
    {
      Error::SetStringView(error, "Failed to compile SPIR-V to target language.");
      return false;
    }

    *output = text;
    return true;
  };

  const bool result = translate();
  // The context owns the compiler, its options and the generated text, and frees them here. The
  // text is safe to lose because the lambda has already copied it to output.
  lib.spvc_context_destroy(ctx);
  return result;
}

// Chains the two steps above and hands the translated text to CreateShaderFromSource. If either
// step fails, the result is null, the error is the one that step set, and out_binary has not been
// touched.
std::unique_ptr<GPUShader> GPUDevice::TranspileAndCreateShaderFromSource(
  GPUShaderStage stage, GPUShaderLanguage source_language, std::string_view source, const char* entry_point,
  GPUShaderLanguage target_language, u32 target_version, DynamicHeapArray<u8>* out_binary, Error* error)
{
  // HLSL is generated from SPIR-V optimised for performance, GLSL and GLSL ES from SPIR-V at
  // optimisation level zero.
  const bool optimize = (target_language != GPUShaderLanguage::GLSL && target_language != GPUShaderLanguage::GLSLES);
  DynamicHeapArray<u8> spv;
  std::string translated;
  if (!CompileGLSLShaderToVulkanSpv(stage, source_language, source, entry_point, optimize, false, &spv, error) ||
      !TranslateVulkanSpvToLanguage(spv.cspan(), target_language, target_version, &translated, error))
  {
    return nullptr;
  }

  // out_binary is filled, if at all, by this call; the intermediate SPIR-V stays local and is
  // freed on return.
  return CreateShaderFromSource(stage, target_language, translated, entry_point, out_binary, error);
}
