// A stand-in for the shaderc shared library with the entry points the device looks up. It "compiles" a
// source into a text that records what it was asked for, fails sources containing "error" and warns on
// sources containing "warn".
#include <shaderc/shaderc.h>

#include <cstring>
#include <string>

// Option setters store their values in a heap-allocated options object, and the compile call
// prints those values into a new result instead of generating SPIR-V. The caller reads that result
// through the getters, then frees it with its own release call, as it does the compiler and the
// options. No state is shared between calls outside these objects.
struct shaderc_compiler
{
  int unused;
};

struct shaderc_compile_options
{
  // A value of -1 means the setter was never called and shows up as opt=-1, distinct from
  // optimization level zero, which is 0.
  int optimization = -1;
  bool debug_info = false;
  int target_env = -1;
};

struct shaderc_compilation_result
{
  shaderc_compilation_status status;
  std::string bytes;
  std::string message;
  size_t warnings;
};

extern "C" {

SHADERC_EXPORT shaderc_compiler_t shaderc_compiler_initialize()
{
  return new shaderc_compiler();
}

SHADERC_EXPORT void shaderc_compiler_release(shaderc_compiler_t compiler)
{
  delete compiler;
}

SHADERC_EXPORT shaderc_compile_options_t shaderc_compile_options_initialize()
{
  return new shaderc_compile_options();
}

SHADERC_EXPORT void shaderc_compile_options_release(shaderc_compile_options_t options)
{
  delete options;
}

SHADERC_EXPORT void shaderc_compile_options_set_source_language(shaderc_compile_options_t, shaderc_source_language)
{
}

SHADERC_EXPORT void shaderc_compile_options_set_generate_debug_info(shaderc_compile_options_t options)
{
  options->debug_info = true;
}

SHADERC_EXPORT void shaderc_compile_options_set_optimization_level(shaderc_compile_options_t options,
                                                                   shaderc_optimization_level level)
{
  options->optimization = static_cast<int>(level);
}

// The version argument is dropped, so the text shows the target environment but not which version
// was requested.
SHADERC_EXPORT void shaderc_compile_options_set_target_env(shaderc_compile_options_t options, shaderc_target_env env,
                                                           uint32_t)
{
  options->target_env = static_cast<int>(env);
}

SHADERC_EXPORT shaderc_compilation_result_t shaderc_compile_into_spv(const shaderc_compiler_t, const char* source_text,
                                                                     size_t source_text_size,
                                                                     shaderc_shader_kind shader_kind,
                                                                     const char* input_file_name,
                                                                     const char* entry_point_name,
                                                                     const shaderc_compile_options_t options)
{
  const std::string source(source_text, source_text_size);
  auto* result = new shaderc_compilation_result();
  result->warnings = 0;
  // Matches the substring anywhere, even in a comment or identifier. It is tested before "warn",
  // so a source with both fails with zero warnings. The bytes stay empty on failure, giving a
  // length of 0.
  if (source.find("error") != std::string::npos)
  {
    result->status = shaderc_compilation_status_compilation_error;
    result->message = std::string(input_file_name) + ":1: error: 'error' : undeclared identifier";
    return result;
  }
  // A warning does not stop the compile: the result carries both the message and the output bytes.
  if (source.find("warn") != std::string::npos)
  {
    result->warnings = 1;
    result->message = std::string(input_file_name) + ":1: warning: something odd";
  }
  result->status = shaderc_compilation_status_success;
  // Options are read only here, and must not be null for a source that compiles. A vertex shader
  // (kind 0) with entry point main and untouched options gives "kind=0 entry=main opt=-1 debug=0
  // env=-1", 39 bytes, so the length need not be a multiple of four as SPIR-V's would be.
  result->bytes = "kind=" + std::to_string(static_cast<int>(shader_kind)) + " entry=" + entry_point_name +
                  " opt=" + std::to_string(options->optimization) + " debug=" + (options->debug_info ? "1" : "0") +
                  " env=" + std::to_string(options->target_env);
  return result;
}

SHADERC_EXPORT void shaderc_result_release(shaderc_compilation_result_t result)
{
  delete result;
}

SHADERC_EXPORT size_t shaderc_result_get_length(const shaderc_compilation_result_t result)
{
  return result->bytes.size();
}

SHADERC_EXPORT size_t shaderc_result_get_num_warnings(const shaderc_compilation_result_t result)
{
  return result->warnings;
}

// The pointer refers to the result's own string, so it must be used or copied before the result is
// released.
SHADERC_EXPORT const char* shaderc_result_get_bytes(const shaderc_compilation_result_t result)
{
  return result->bytes.data();
}

SHADERC_EXPORT shaderc_compilation_status
shaderc_result_get_compilation_status(const shaderc_compilation_result_t result)
{
  return result->status;
}

SHADERC_EXPORT const char* shaderc_result_get_error_message(const shaderc_compilation_result_t result)
{
  return result->message.c_str();
}

} // extern "C"
