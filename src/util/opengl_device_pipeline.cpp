// Pipelines of the OpenGL device: shared programs and vertex arrays, the fixed-function state mirror,
// and the program cache file of linked program binaries.
#include "util/opengl_device.h"
#include "util/opengl_stream_buffer.h"
#include "util/shadergen.h"

#include "common/assert.h"
#include "common/compression.h"
#include "common/error.h"
#include "common/file_system.h"
#include "common/log.h"

#include <epoxy/gl.h>
#include <xxhash.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

// Turns pipeline configurations into linked GL programs and vertex arrays shared by reference
// count, and binds them while skipping GL calls that the mirrored state makes redundant. A key
// built from shader hashes and input layout is answered from memory, from the cache file or by
// compiling. SetPipeline compares with the m_last_* members, so a binding changed elsewhere here
// has to be restored or recorded in them. The cache file holds compressed program binaries, then
// an index, then a footer; OpenPipelineCache loads the index, new binaries are appended over it,
// and ClosePipelineCache writes it again.
LOG_CHANNEL(OpenGLDevice);

namespace {

// These tables are indexed by casting the GPUPipeline enum value, with no range check, so their
// order and length must follow the enums. Reordering an enum without its table silently selects
// another GL mode.
constexpr std::array<GLenum, 4> s_primitives = {GL_POINTS, GL_LINES, GL_TRIANGLES, GL_TRIANGLE_STRIP};
constexpr std::array<GLenum, 7> s_depth_funcs = {GL_NEVER, GL_ALWAYS, GL_LESS, GL_LEQUAL, GL_GREATER, GL_GEQUAL,
                                                 GL_EQUAL};
constexpr std::array<GLenum, 14> s_blend_funcs = {
  GL_ZERO,       GL_ONE,       GL_SRC_COLOR,           GL_ONE_MINUS_SRC_COLOR, GL_DST_COLOR,
  GL_ONE_MINUS_DST_COLOR, GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA, GL_SRC1_ALPHA, GL_ONE_MINUS_SRC1_ALPHA,
  GL_DST_ALPHA,  GL_ONE_MINUS_DST_ALPHA, GL_CONSTANT_COLOR, GL_ONE_MINUS_CONSTANT_COLOR};
constexpr std::array<GLenum, 5> s_blend_ops = {GL_FUNC_ADD, GL_FUNC_SUBTRACT, GL_FUNC_REVERSE_SUBTRACT, GL_MIN,
                                               GL_MAX};

// How one vertex attribute type is handed to GL. When integer is set the shader receives whole
// numbers and normalized is not consulted; otherwise the value arrives as a float, scaled to the
// unit range if normalized is set.
struct AttributeType
{
  GLenum type;
  bool normalized;
  bool integer;
};
// Indexed by the attribute's type(). Entries 1 and 3 both read unsigned bytes: a stored 255
// reaches the shader as the integer 255 through entry 1, but as 1.0 through entry 3.
constexpr std::array<AttributeType, 9> s_attribute_types = {{{GL_FLOAT, false, false},
                                                             {GL_UNSIGNED_BYTE, false, true},
                                                             {GL_BYTE, false, true},
                                                             {GL_UNSIGNED_BYTE, true, false},
                                                             {GL_UNSIGNED_SHORT, false, true},
                                                             {GL_SHORT, false, true},
                                                             {GL_UNSIGNED_SHORT, true, false},
                                                             {GL_UNSIGNED_INT, false, true},
                                                             {GL_INT, false, true}}};

std::string GLErrorSuffix(GLenum error)
{
  return fmt::format("GL Error 0x{:04X}", static_cast<u32>(error));
}

#pragma pack(push, 1)
// Written to and read from the file as raw bytes, so member order is the file layout and packing
// keeps padding out of it. A layout change has to come with a new version in the footer, or
// existing files would be parsed with the wrong offsets.
struct PipelineDiskCacheIndexEntry
{
  OpenGLPipeline::ProgramCacheKey key;
  u32 format;
  u32 offset;
  u32 uncompressed_size;
  u32 compressed_size;
};
static_assert(sizeof(PipelineDiskCacheIndexEntry) == OpenGLDevice::PIPELINE_CACHE_ENTRY_SIZE);

// Sits in the last 392 bytes of the file (two u32 plus three 128-byte strings), so it can be found
// from the file size alone. Its count then gives the start of the index in front of it.
struct PipelineDiskCacheFooter
{
  u32 version;
  u32 num_programs;
  char driver_vendor[128];
  char driver_renderer[128];
  char driver_version[128];
};
static_assert(sizeof(PipelineDiskCacheFooter) == OpenGLDevice::PIPELINE_CACHE_FOOTER_SIZE);
#pragma pack(pop)

// A GL string cut to 127 characters and NUL-terminated in a 128-byte field.
void CopyDriverString(char (&dst)[128], GLenum name)
{
  // Clearing the whole field first provides the terminator, leaves a null GL string as an empty
  // one, and keeps stack bytes out of the file.
  std::memset(dst, 0, sizeof(dst));
  const char* str = reinterpret_cast<const char*>(glGetString(name));
  if (str)
    std::strncpy(dst, str, sizeof(dst) - 1);
}

// Needs a current GL context, as the driver strings are queried on each call. The same function
// builds the footer to write and the one to compare with, so both are cut to the same length.
PipelineDiskCacheFooter MakeFooter(u32 version, u32 num_programs)
{
  PipelineDiskCacheFooter footer;
  footer.version = version;
  footer.num_programs = num_programs;
  CopyDriverString(footer.driver_vendor, GL_VENDOR);
  CopyDriverString(footer.driver_renderer, GL_RENDERER);
  CopyDriverString(footer.driver_version, GL_VERSION);
  return footer;
}

bool FooterMatches(const PipelineDiskCacheFooter& file, const PipelineDiskCacheFooter& current)
{
  // The program count is left out because it describes the file's contents, not its compatibility.
  // The driver strings matter because a program binary is only meant for the driver that produced
  // it; an update that changes GL_VERSION therefore drops the file.
  return file.version == current.version &&
         std::strncmp(file.driver_vendor, current.driver_vendor, sizeof(file.driver_vendor)) == 0 &&
         std::strncmp(file.driver_renderer, current.driver_renderer, sizeof(file.driver_renderer)) == 0 &&
         std::strncmp(file.driver_version, current.driver_version, sizeof(file.driver_version)) == 0;
}

u32 NumTextureSlots(GPUPipeline::Layout layout)
{
  switch (layout)
  {
    case GPUPipeline::Layout::MultiTextureAndUBO:
    case GPUPipeline::Layout::MultiTextureAndPushConstants:
      return GPUDevice::MAX_TEXTURE_SAMPLERS;
    // Layouts without textures also get one slot. That costs nothing, since PostLinkProgram skips
    // sampler names the program does not have.
    default:
      return 1;
  }
}

} // namespace

// --- Keys --------------------------------------------------------------------------------------

bool OpenGLPipeline::VertexArrayCacheKey::operator==(const VertexArrayCacheKey& rhs) const
{
  // Comparing raw bytes counts unused attribute slots and any padding too, so keys must start
  // zeroed, as the Get...CacheKey functions do. The hashes below read the same bytes, which keeps
  // equal keys in the same bucket.
  return std::memcmp(this, &rhs, sizeof(*this)) == 0;
}

bool OpenGLPipeline::ProgramCacheKey::operator==(const ProgramCacheKey& rhs) const
{
  return std::memcmp(this, &rhs, sizeof(*this)) == 0;
}

size_t OpenGLPipeline::KeyHash::operator()(const VertexArrayCacheKey& key) const
{
  return static_cast<size_t>(XXH3_64bits(&key, sizeof(key)));
}

size_t OpenGLPipeline::KeyHash::operator()(const ProgramCacheKey& key) const
{
  return static_cast<size_t>(XXH3_64bits(&key, sizeof(key)));
}

OpenGLPipeline::VertexArrayCacheKey OpenGLPipeline::GetVertexArrayCacheKey(const InputLayout& layout)
{
  // Zeroing first makes layouts with fewer than MAX_VERTEX_ATTRIBUTES attributes compare equal:
  // the unused slots hold 0 in each key instead of leftover stack data.
  VertexArrayCacheKey key = {};
  const size_t num = std::min<size_t>(layout.vertex_attributes.size(), MAX_VERTEX_ATTRIBUTES);
  for (size_t i = 0; i < num; i++)
    key.vertex_attributes[i] = layout.vertex_attributes[i].key;
  key.vertex_attribute_stride = layout.vertex_stride;
  key.num_vertex_attributes = static_cast<u32>(num);
  return key;
}

OpenGLPipeline::ProgramCacheKey OpenGLPipeline::GetProgramCacheKey(const GraphicsConfig& plconfig)
{
  AssertMsg(plconfig.input_layout.vertex_attributes.size() <= MAX_VERTEX_ATTRIBUTES,
            "plconfig.input_layout.vertex_attributes.size() <= MAX_VERTEX_ATTRIBUTES");

  ProgramCacheKey key = {};
  // A missing shader leaves its hash and length at zero, so a pipeline without a geometry shader
  // gets a different key from one that has it.
  const auto fill = [](const GPUShader* shader, u8 (&hash)[16], u32* length) {
    if (!shader)
      return;
    const GPUShaderCache::CacheIndexKey& skey = static_cast<const OpenGLShader*>(shader)->GetKey();
    std::memcpy(hash, skey.source_hash, sizeof(hash));
    *length = skey.source_length;
  };
  fill(plconfig.vertex_shader, key.vs_hash, &key.vs_length);
  fill(plconfig.geometry_shader, key.gs_hash, &key.gs_length);
  fill(plconfig.fragment_shader, key.fs_hash, &key.fs_length);
  // The input layout is part of the program key because CompileProgram passes it to the linking
  // step. Equal shaders with different layouts therefore get separate programs.
  key.va_key = GetVertexArrayCacheKey(plconfig.input_layout);
  return key;
}

// --- Pipelines ---------------------------------------------------------------------------------

OpenGLPipeline::OpenGLPipeline(const ProgramCacheKey& key, u32 program, const VertexArrayCacheEntry* vao,
                               const RasterizationState& rs, const DepthState& ds, const BlendState& bs, u32 topology)
  : m_key(key), m_vao(vao), m_program(program), m_blend_state(bs), m_rasterization_state(rs), m_depth_state(ds),
    m_topology(topology)
{
}

// Gives back the two references taken in CreatePipeline. Unbinding comes first so that
// m_current_pipeline does not keep this address: a later pipeline allocated at the same place
// would look already bound and SetPipeline would skip it. With no device left there are no caches
// to update.
OpenGLPipeline::~OpenGLPipeline()
{
  OpenGLDevice* const dev = OpenGLDevice::GetInstance();
  if (!dev)
    return;
  dev->UnbindPipeline(this);
  dev->UnrefProgram(m_key);
  dev->UnrefVAO(m_vao->first);
}

void OpenGLPipeline::SetDebugName(std::string_view name)
{
  static_cast<void>(name);
}

std::unique_ptr<GPUShader> OpenGLDevice::CreateShaderFromBinary(GPUShaderStage stage, std::span<const u8> data,
                                                                Error* error)
{
  static_cast<void>(stage);
  static_cast<void>(data);
  Error::SetStringView(error, "Not supported.");
  return nullptr;
}

std::unique_ptr<GPUShader> OpenGLDevice::CreateShaderFromSource(GPUShaderStage stage, GPUShaderLanguage language,
                                                                std::string_view source, const char* entry_point,
                                                                DynamicHeapArray<u8>* out_binary, Error* error)
{
  // Only the dialect of the running context is compiled directly. Any other language, including
  // desktop GLSL on a GLES context, is first transpiled to that dialect.
  const GPUShaderLanguage expected = g_gl_caps.is_gles ? GPUShaderLanguage::GLSLES : GPUShaderLanguage::GLSL;
  if (language != expected)
  {
    return TranspileAndCreateShaderFromSource(stage, language, source, entry_point, expected,
                                              ShaderGen::GetGLSLVersion(GetRenderAPI()), out_binary, error);
  }

  return OpenGLShader::Create(stage, language, source, entry_point, error);
}

std::unique_ptr<GPUPipeline> OpenGLDevice::CreatePipeline(const GPUPipeline::GraphicsConfig& plconfig, Error* error)
{
  // The key is computed once and stored in the pipeline, so the destructor releases exactly the
  // entry that was referenced here.
  const OpenGLPipeline::ProgramCacheKey key = OpenGLPipeline::GetProgramCacheKey(plconfig);
  const auto program = LookupProgramCache(key, plconfig, error);
  if (program == m_program_cache.end())
    return nullptr;

  const OpenGLPipeline::VertexArrayCacheEntry* vao = LookupVAOCache(key.va_key, error);
  if (!vao)
  {
    // The program lookup already took a reference. Without giving it back, a failed vertex array
    // would keep the program alive with no pipeline to release it.
    UnrefProgram(key);
    return nullptr;
  }

  return std::make_unique<OpenGLPipeline>(key, program->second.program_id, vao, plconfig.rasterization, plconfig.depth,
                                          plconfig.blend, s_primitives[static_cast<size_t>(plconfig.primitive)]);
}

// On success the returned entry has a live program and one reference counted for the caller, who
// must pair it with UnrefProgram. On failure it returns end(), and error is filled by the compile
// step alone.
OpenGLPipeline::ProgramCache::iterator OpenGLDevice::LookupProgramCache(const OpenGLPipeline::ProgramCacheKey& key,
                                                                        const GPUPipeline::GraphicsConfig& plconfig,
                                                                        Error* error)
{
  auto it = m_program_cache.find(key);
  // An entry may exist with program_id 0: its binary is known to be in the file, but no GL program
  // has been made from it or the last user released it.
  if (it != m_program_cache.end() && it->second.program_id != 0)
  {
    it->second.reference_count++;
    return it;
  }

  if (it != m_program_cache.end() && it->second.file_uncompressed_size > 0)
  {
    // The program is made on first use, not when the file is opened, so startup reads just the
    // index.
    const u32 program = CreateProgramFromPipelineCache(it->second, plconfig);
    if (program != 0)
    {
      it->second.program_id = program;
      it->second.reference_count = 1;
      return it;
    }

    NAMED_FUNCTION_LOG(LOGLEVEL::Error, "LookupProgramCache", "Failed to create program from binary.");
    // One unusable binary costs the whole file, because a driver that rejects one is likely to
    // reject the others. The entry is erased before the discard, which may erase further entries,
    // and control then falls through to compiling from source.
    m_program_cache.erase(it);
    DiscardPipelineCache();
  }

  const u32 program = CompileProgram(plconfig, error);
  if (program == 0)
    return m_program_cache.end();

  OpenGLPipeline::ProgramCacheItem item = {program, 1, 0, 0, 0, 0};
  // The file is tested again here because the discard above may have failed to reopen it. If
  // storing fails, the file fields stay zero and the program still works, just for this run.
  if (m_pipeline_disk_cache_file)
    AddToPipelineCache(&item);
  return m_program_cache.insert_or_assign(key, item).first;
}

u32 OpenGLDevice::CompileProgram(const GPUPipeline::GraphicsConfig& plconfig, Error* error)
{
  const u32 program = OpenGLPrograms::CompileProgram(
    static_cast<OpenGLShader*>(plconfig.vertex_shader), static_cast<OpenGLShader*>(plconfig.geometry_shader),
    static_cast<OpenGLShader*>(plconfig.fragment_shader), plconfig.input_layout, m_features.dual_source_blend, error,
    m_pipeline_disk_cache_file != nullptr);
  // Bindings are set once per link, so SetPipeline has no sampler or block setup to do.
  if (program != 0)
    PostLinkProgram(plconfig, program);
  return program;
}

void OpenGLDevice::PostLinkProgram(const GPUPipeline::GraphicsConfig& plconfig, u32 program_id)
{
  // With explicit locations the bindings are already in the shader source. Otherwise they are
  // program state that linking or loading a binary resets, which is why both CompileProgram and
  // CreateProgramFromPipelineCache come through here.
  if (OpenGLPrograms::HasExplicitLocations())
    return;

  const GLuint ubo_index = glGetUniformBlockIndex(program_id, "UBOBlock");
  // A block the program does not use has no index, and passing GL_INVALID_INDEX on would raise a
  // GL error.
  if (ubo_index != GL_INVALID_INDEX)
    glUniformBlockBinding(program_id, ubo_index, 0);

  // glUniform1i acts on the program in use, so this one is bound for a moment. Sampler i is
  // pointed at texture unit i, for example samp2 at unit 2.
  glUseProgram(program_id);
  const u32 num_textures = NumTextureSlots(plconfig.layout);
  for (u32 i = 0; i < num_textures; i++)
  {
    const std::string name = fmt::format("samp{}", i);
    const GLint location = glGetUniformLocation(program_id, name.c_str());
    if (location >= 0)
      glUniform1i(location, static_cast<GLint>(i));
  }
  // Puts back the program recorded in the mirror, so m_last_program stays true without being
  // changed.
  glUseProgram(m_last_program);
}

// The key must belong to a live program with at least one reference. The last release deletes the
// GL program, but the entry itself is erased only if the file does not hold its binary.
void OpenGLDevice::UnrefProgram(const OpenGLPipeline::ProgramCacheKey& key)
{
  const auto it = m_program_cache.find(key);
  AssertMsg(it != m_program_cache.end() && it->second.program_id != 0 && it->second.reference_count > 0,
            "it != m_program_cache.end() && it->second.program_id != 0 && it->second.reference_count > 0");
  if (--it->second.reference_count > 0)
    return;

  // GL may hand out the same name again after deletion. If the mirror still held it, SetPipeline
  // would take a new program with that number for the bound one and skip glUseProgram.
  if (m_last_program == it->second.program_id)
  {
    m_last_program = 0;
    glUseProgram(0);
  }
  glDeleteProgram(it->second.program_id);
  it->second.program_id = 0;

  // Programs read from or written to the file stay known for the next use.
  if (it->second.file_uncompressed_size == 0)
    m_program_cache.erase(it);
}

const OpenGLPipeline::VertexArrayCacheEntry* OpenGLDevice::LookupVAOCache(const OpenGLPipeline::VertexArrayCacheKey& key,
                                                                          Error* error)
{
  if (const auto it = m_vao_cache.find(key); it != m_vao_cache.end())
  {
    it->second.reference_count++;
    // Pipelines and m_last_vao keep the address of the map entry, so the container must not move
    // its entries when others are added or removed.
    return &*it;
  }

  const u32 vao = CreateVAO(key, error);
  if (vao == 0)
    return nullptr;
  return &*m_vao_cache.emplace(key, OpenGLPipeline::VertexArrayCacheItem{vao, 1}).first;
}

u32 OpenGLDevice::CreateVAO(const OpenGLPipeline::VertexArrayCacheKey& key, Error* error)
{
  // Clears an error left by an earlier call, which would otherwise be blamed on glGenVertexArrays.
  glGetError();
  GLuint vao = 0;
  glGenVertexArrays(1, &vao);
  if (const GLenum err = glGetError(); err != GL_NO_ERROR)
  {
    ERROR_LOG("Failed to create vertex array object: {}", err);
    Error::SetStringFmt(error, "glGenVertexArrays() failed: {}", GLErrorSuffix(err));
    return 0;
  }

  // The new array must be bound before the buffers: the index buffer binding is stored in the
  // vertex array itself, and each attribute call records the vertex buffer bound at that moment.
  glBindVertexArray(vao);
  m_vertex_buffer->Bind();
  m_index_buffer->Bind();
  for (u32 i = 0; i < key.num_vertex_attributes; i++)
  {
    glEnableVertexAttribArray(i);
    SpecifyVertexAttribute(i, key.vertex_attributes[i], key.vertex_attribute_stride,
                           GPUPipeline::VertexAttribute{key.vertex_attributes[i]}.offset());
  }
  // Restores the array the mirror names, or none, so creating a pipeline between draws does not
  // disturb the current one.
  glBindVertexArray(m_last_vao ? m_last_vao->second.vao_id : 0);
  return vao;
}

void OpenGLDevice::SpecifyVertexAttribute(u32 index, u32 attribute_word, u32 stride, uintptr_t offset)
{
  const GPUPipeline::VertexAttribute va{attribute_word};
  const AttributeType& type = s_attribute_types[static_cast<size_t>(va.type())];
  // With a buffer bound, GL takes this pointer as a byte offset into the buffer, not as a memory
  // address.
  const void* pointer = reinterpret_cast<const void*>(offset);
  if (type.integer)
    glVertexAttribIPointer(index, va.components(), type.type, stride, pointer);
  else
    glVertexAttribPointer(index, va.components(), type.type, type.normalized, stride, pointer);
}

void OpenGLDevice::UnrefVAO(const OpenGLPipeline::VertexArrayCacheKey& key)
{
  const auto it = m_vao_cache.find(key);
  AssertMsg(it != m_vao_cache.end() && it->second.reference_count > 0,
            "it != m_vao_cache.end() && it->second.reference_count > 0");
  if (--it->second.reference_count > 0)
    return;

  // The address is about to become invalid and is compared in SetPipeline, so the mirror is
  // cleared before the entry goes.
  if (m_last_vao == &*it)
  {
    m_last_vao = nullptr;
    glBindVertexArray(0);
  }
  glDeleteVertexArrays(1, &it->second.vao_id);
  m_vao_cache.erase(it);
}

void OpenGLDevice::UnbindPipeline(const OpenGLPipeline* pl)
{
  if (m_current_pipeline != pl)
    return;
  m_current_pipeline = nullptr;
  // The program is unbound along with the pipeline, so the next SetPipeline binds one again. The
  // vertex array stays bound until UnrefVAO drops its last reference.
  glUseProgram(0);
  m_last_program = 0;
}

// --- Applying a pipeline -----------------------------------------------------------------------

bool OpenGLDevice::ApplyRasterizationState(GPUPipeline::RasterizationState rs)
{
  // Returns whether GL state was touched; an equal key means the mirror already matches.
  if (m_last_rasterization_state.key == rs.key)
    return false;

  switch (rs.cull_mode())
  {
    case GPUPipeline::CullMode::None:
      glDisable(GL_CULL_FACE);
      break;
    case GPUPipeline::CullMode::Front:
      glEnable(GL_CULL_FACE);
      glCullFace(GL_FRONT);
      break;
    case GPUPipeline::CullMode::Back:
      glEnable(GL_CULL_FACE);
      glCullFace(GL_BACK);
      break;
  }
  m_last_rasterization_state = rs;
  return true;
}

// GL writes no depth while GL_DEPTH_TEST is off, so a state with Always and depth writes still
// needs the test enabled. It is turned off only for Always without writes.
void OpenGLDevice::ApplyDepthState(GPUPipeline::DepthState ds)
{
  if (m_last_depth_state.key == ds.key)
    return;

  (ds.depth_test() != GPUPipeline::DepthFunc::Always || ds.depth_write()) ? glEnable(GL_DEPTH_TEST) :
                                                                           glDisable(GL_DEPTH_TEST);
  glDepthFunc(s_depth_funcs[static_cast<size_t>(ds.depth_test())]);
  if (m_last_depth_state.depth_write() != ds.depth_write())
    glDepthMask(ds.depth_write() ? GL_TRUE : GL_FALSE);
  m_last_depth_state = ds;
}

// Sends just the parts that differ from the mirror. Factors, operations and constant are skipped
// while blending is off, since they have no effect then; the colour write mask applies either way
// and is handled separately.
void OpenGLDevice::ApplyBlendState(GPUPipeline::BlendState bs)
{
  const GPUPipeline::BlendState last = m_last_blend_state;
  if (last.key == bs.key)
    return;

  // A key of all ones means that no state has been applied yet, so none of its fields may be
  // compared as if they were real.
  const bool first = (last.key == ~u64{0});
  if (first || last.enable() != bs.enable())
    bs.enable() ? glEnable(GL_BLEND) : glDisable(GL_BLEND);

  u64 new_key = bs.key;
  // The first state sets every factor: GL's defaults are not in the mirror.
  if (bs.enable() || first)
  {
    const auto func = [](GPUPipeline::BlendFunc f) { return s_blend_funcs[static_cast<size_t>(f)]; };
    if (first || last.src_blend() != bs.src_blend() || last.dst_blend() != bs.dst_blend() ||
        last.src_alpha_blend() != bs.src_alpha_blend() || last.dst_alpha_blend() != bs.dst_alpha_blend())
    {
      glBlendFuncSeparate(func(bs.src_blend()), func(bs.dst_blend()), func(bs.src_alpha_blend()),
                          func(bs.dst_alpha_blend()));
    }
    if (first || last.blend_op() != bs.blend_op() || last.alpha_blend_op() != bs.alpha_blend_op())
    {
      glBlendEquationSeparate(s_blend_ops[static_cast<size_t>(bs.blend_op())],
                              s_blend_ops[static_cast<size_t>(bs.alpha_blend_op())]);
    }
    if (first || last.constant() != bs.constant())
    {
      // The constant holds red in the lowest byte and alpha in the highest: 0xFF000080 gives red
      // 128/255, green and blue 0, and alpha 1.
      const u32 c = bs.constant();
      glBlendColor(static_cast<float>(c & 0xFF) / 255.0f, static_cast<float>((c >> 8) & 0xFF) / 255.0f,
                   static_cast<float>((c >> 16) & 0xFF) / 255.0f, static_cast<float>(c >> 24) / 255.0f);
    }
  }
  else if (!first)
  {
    // GL keeps the old factors, operations and constant while blending is off: so does the mirror.
    static constexpr u64 kept_bits = 0xFFFFFFFF00FFFFFEull;
    // Bit 0 and bits 24 to 31 come from the new state, the rest from the last one. With low words
    // 0x0F123457 and then 0x03000000, the mirror becomes 0x03123456. When blending returns with
    // the old factors, only the enable call is needed. Storing bs.key as it is would claim factors
    // GL never received.
    new_key = (last.key & kept_bits) | (bs.key & ~kept_bits);
  }

  if (first || last.write_mask() != bs.write_mask())
  {
    // One bit per channel, red in bit 0 to alpha in bit 3: a mask of 7 writes colour and leaves
    // alpha untouched.
    const u32 mask = bs.write_mask();
    glColorMask((mask & 1) != 0, (mask & 2) != 0, (mask & 4) != 0, (mask & 8) != 0);
  }
  m_last_blend_state.key = new_key;
}

void OpenGLDevice::SetPipeline(GPUPipeline* pipeline)
{
  OpenGLPipeline* const P = static_cast<OpenGLPipeline*>(pipeline);
  // Identity is judged by address, which is enough because a pipeline's state is fixed when it is
  // built and its destructor clears this pointer.
  if (m_current_pipeline == P)
    return;
  m_current_pipeline = P;

  ApplyRasterizationState(P->GetRasterizationState());
  ApplyDepthState(P->GetDepthState());
  ApplyBlendState(P->GetBlendState());

  // The lookup is expected to succeed: the pipeline holds a reference to its vertex array, and
  // UnrefVAO erases an entry only at zero.
  const OpenGLPipeline::VertexArrayCacheEntry* vao =
    &*m_vao_cache.find(P->GetVAOKey());
  if (m_last_vao != vao)
  {
    m_last_vao = vao;
    glBindVertexArray(vao->second.vao_id);
  }
  if (m_last_program != P->GetProgram())
  {
    m_last_program = P->GetProgram();
    glUseProgram(m_last_program);
  }
}

// --- Program cache file ------------------------------------------------------------------------

bool OpenGLDevice::GetPipelineCacheData(DynamicHeapArray<u8>* data)
{
  static_cast<void>(data);
  // No single blob is offered to the caller, as binaries are kept per program in the file below.
  return false;
}

bool OpenGLDevice::OpenPipelineCache(const std::string& filename)
{
  static constexpr const char* function = "OpenPipelineCache";
  Assert(!m_pipeline_disk_cache_file);

  Error error;
  m_pipeline_disk_cache_filename = filename;
  // errno is cleared before the call and copied right after it, so that neither an older value nor
  // a later library call decides which branch is taken.
  errno = 0;
  m_pipeline_disk_cache_file = FileSystem::OpenCFile(filename.c_str(), "r+b", &error);
  const int open_errno = errno;
  if (!m_pipeline_disk_cache_file)
  {
    if (open_errno == ENOENT)
    {
      NAMED_FUNCTION_LOG(LOGLEVEL::Warning, function, "Disk cache does not exist, creating.");
      return DiscardPipelineCache();
    }
    // Without permission the device runs on with no cache file and reports success. Programs are
    // then compiled as needed and none are stored.
    if (open_errno == EACCES || open_errno == EPERM)
    {
      m_pipeline_disk_cache_filename = {};
      return true;
    }
    NAMED_FUNCTION_LOG(LOGLEVEL::Warning, function, "Failed to open shader cache: {}", error.GetDescription());
    m_pipeline_disk_cache_filename = {};
    return false;
  }

  if (!ReadPipelineCacheIndex(m_pipeline_disk_cache_file))
    return DiscardPipelineCache();

  VERBOSE_LOG("Read {} programs from disk cache.", m_program_cache.size());
  return true;
}

bool OpenGLDevice::ReadPipelineCacheIndex(std::FILE* fp)
{
  static constexpr const char* function = "OpenPipelineCache";

  const s64 size = FileSystem::FSize64(fp, nullptr);
  // The file must at least hold a footer, and it must stay below 4 GiB because offsets are stored
  // as u32.
  if (size < static_cast<s64>(PIPELINE_CACHE_FOOTER_SIZE) || size >= static_cast<s64>(0xFFFFFFFFu))
    return false;

  PipelineDiskCacheFooter footer;
  if (std::fseek(fp, static_cast<long>(size - PIPELINE_CACHE_FOOTER_SIZE), SEEK_SET) != 0 ||
      std::fread(&footer, sizeof(footer), 1, fp) != 1)
  {
    NAMED_FUNCTION_LOG(LOGLEVEL::Error, function, "Failed to read disk cache footer.");
    return false;
  }

  if (!FooterMatches(footer, MakeFooter(m_shader_cache.GetVersion(), 0)))
  {
    NAMED_FUNCTION_LOG(LOGLEVEL::Error, function, "Disk cache does not match expected driver/version.");
    return false;
  }

  // The index must fit in front of the footer; a damaged count would put it before the file's start.
  const u64 data_size = static_cast<u64>(size) - PIPELINE_CACHE_FOOTER_SIZE;
  if (static_cast<u64>(footer.num_programs) * PIPELINE_CACHE_ENTRY_SIZE > data_size)
  {
    NAMED_FUNCTION_LOG(LOGLEVEL::Error, function, "Failed to seek to start of index entries.");
    return false;
  }

  // Everything before the index is binaries, so this is where the next one will go. In a file
  // holding just the 392-byte footer and no programs, it is 0.
  m_pipeline_disk_cache_data_end =
    static_cast<u32>(data_size - static_cast<u64>(footer.num_programs) * PIPELINE_CACHE_ENTRY_SIZE);
  if (std::fseek(fp, static_cast<long>(m_pipeline_disk_cache_data_end), SEEK_SET) != 0)
  {
    NAMED_FUNCTION_LOG(LOGLEVEL::Error, function, "Failed to seek to start of index entries.");
    return false;
  }

  for (u32 i = 0; i < footer.num_programs; i++)
  {
    PipelineDiskCacheIndexEntry entry;
    // The sum is widened to 64 bits so that it cannot wrap: offset 0xFFFFFFFF plus size 2 gives
    // 0x100000001, which is refused, where 32 bits would give 1.
    if (std::fread(&entry, sizeof(entry), 1, fp) != 1 ||
        (static_cast<u64>(entry.offset) + entry.compressed_size) >= static_cast<u64>(size))
    {
      NAMED_FUNCTION_LOG(LOGLEVEL::Error, function, "Failed to read disk cache entry.");
      return false;
    }
    if (m_program_cache.find(entry.key) != m_program_cache.end())
    {
      NAMED_FUNCTION_LOG(LOGLEVEL::Error, function, "Duplicate program in disk cache.");
      return false;
    }

    // Program 0 with no references marks a binary that is known but not loaded. The initialiser
    // takes the compressed size before the uncompressed one, the reverse of the index entry's
    // order.
    m_program_cache.emplace(entry.key, OpenGLPipeline::ProgramCacheItem{0, 0, entry.format, entry.offset,
                                                                         entry.compressed_size,
                                                                         entry.uncompressed_size});
  }
  return true;
}

// Empties the file and forgets what it held. Programs in use survive with cleared file fields, so
// UnrefProgram later erases them fully; entries known only from the file are dropped. Returns
// false if the file cannot be recreated, after which the device works without one.
bool OpenGLDevice::DiscardPipelineCache()
{
  for (auto it = m_program_cache.begin(); it != m_program_cache.end();)
  {
    if (it->second.program_id != 0)
    {
      it->second.file_format = 0;
      it->second.file_offset = 0;
      it->second.file_compressed_size = 0;
      it->second.file_uncompressed_size = 0;
      ++it;
    }
    else
    {
      it = m_program_cache.erase(it);
    }
  }

  if (m_pipeline_disk_cache_file)
    std::fclose(m_pipeline_disk_cache_file);
  m_pipeline_disk_cache_data_end = 0;

  Error error;
  // Opening with w+b truncates the file, and the old handle is closed first. Both matter because
  // the data end has been reset to 0.
  m_pipeline_disk_cache_file = FileSystem::OpenCFile(m_pipeline_disk_cache_filename.c_str(), "w+b", &error);
  if (!m_pipeline_disk_cache_file)
  {
    NAMED_FUNCTION_LOG(LOGLEVEL::Error, "DiscardPipelineCache", "Failed to reopen pipeline cache: {}",
                       error.GetDescription());
    m_pipeline_disk_cache_filename = {};
  }
  return (m_pipeline_disk_cache_file != nullptr);
}

// Returns 0 on failure and leaves the entry unchanged; the caller decides what to discard. Needs
// an entry whose file sizes are set.
u32 OpenGLDevice::CreateProgramFromPipelineCache(const OpenGLPipeline::ProgramCacheItem& it,
                                                 const GPUPipeline::GraphicsConfig& plconfig)
{
  static constexpr const char* function = "CreateProgramFromPipelineCache";

  HeapByteArray compressed(it.file_compressed_size);
  if (!m_pipeline_disk_cache_file || std::fseek(m_pipeline_disk_cache_file, it.file_offset, SEEK_SET) != 0 ||
      std::fread(compressed.data(), it.file_compressed_size, 1, m_pipeline_disk_cache_file) != 1)
  {
    NAMED_FUNCTION_LOG(LOGLEVEL::Error, function, "Failed to read program from disk cache.");
    return 0;
  }

  Error error;
  Compression::OptionalByteBuffer data = Compression::DecompressBuffer(
    Compression::CompressType::Zstandard, std::move(compressed), it.file_uncompressed_size, &error);
  if (!data.has_value())
  {
    NAMED_FUNCTION_LOG(LOGLEVEL::Error, function, "Failed to decompress program from disk cache: {}",
                       error.GetDescription());
    return 0;
  }

  glGetError();
  const GLuint program = glCreateProgram();
  if (const GLenum err = glGetError(); err != GL_NO_ERROR)
  {
    NAMED_FUNCTION_LOG(LOGLEVEL::Error, function, "Failed to create program object: {}", err);
    return 0;
  }

  glProgramBinary(program, it.file_format, data->data(), static_cast<GLsizei>(it.file_uncompressed_size));
  GLint status = GL_FALSE;
  // A driver may refuse a binary even though vendor, renderer and version matched. That shows up
  // as a failed link status, so this check decides whether the program can be used.
  glGetProgramiv(program, GL_LINK_STATUS, &status);
  if (status != GL_TRUE)
  {
    NAMED_FUNCTION_LOG(LOGLEVEL::Error, function, "Failed to create GL program from binary: status {}, discarding cache.",
                       status);
    glDeleteProgram(program);
    return 0;
  }

  PostLinkProgram(plconfig, program);
  return program;
}

// Fills the file fields of the entry only after the write has succeeded. Each early return leaves
// them at zero, which marks the program as not stored. The file must be open.
void OpenGLDevice::AddToPipelineCache(OpenGLPipeline::ProgramCacheItem* it)
{
  static constexpr const char* function = "AddToPipelineCache";

  GLint binary_length = 0;
  glGetProgramiv(it->program_id, GL_PROGRAM_BINARY_LENGTH, &binary_length);
  if (binary_length <= 0)
  {
    NAMED_FUNCTION_LOG(LOGLEVEL::Warning, function, "glGetProgramiv(GL_PROGRAM_BINARY_LENGTH) returned 0");
    return;
  }

  HeapByteArray binary(static_cast<size_t>(binary_length));
  GLenum format = 0;
  GLsizei written = 0;
  glGetProgramBinary(it->program_id, binary_length, &written, &format, binary.data());
  if (written == 0)
  {
    NAMED_FUNCTION_LOG(LOGLEVEL::Warning, function, "glGetProgramBinary() failed");
    return;
  }
  if (written != binary_length)
  {
    NAMED_FUNCTION_LOG(LOGLEVEL::Warning, function, "Size changed from {} to {} after glGetProgramBinary()",
                       binary_length, written);
    // Trims the buffer to what the driver really wrote, since the stored uncompressed size is also
    // the length later passed to glProgramBinary.
    binary.resize(static_cast<size_t>(written));
  }

  Error error;
  Compression::OptionalByteBuffer compressed =
    Compression::CompressOwnedBuffer(Compression::CompressType::Zstandard, std::move(binary), -1, &error);
  if (!compressed.has_value())
  {
    NAMED_FUNCTION_LOG(LOGLEVEL::Error, function, "Failed to compress program: {}", error.GetDescription());
    return;
  }

  DEV_LOG("Program binary retrieved and compressed, {} -> {} bytes, format {}", written, compressed->size(), format);
  // The seek is needed even if the position seems right: the stream is also used for reading, and
  // C requires repositioning between a read and a write. The first append overwrites the old
  // index, which by now lives in m_program_cache.
  if (std::fseek(m_pipeline_disk_cache_file, m_pipeline_disk_cache_data_end, SEEK_SET) != 0 ||
      std::fwrite(compressed->data(), compressed->size(), 1, m_pipeline_disk_cache_file) != 1)
  {
    NAMED_FUNCTION_LOG(LOGLEVEL::Error, function, "Failed to write binary to disk cache.");
    return;
  }

  it->file_format = format;
  it->file_offset = m_pipeline_disk_cache_data_end;
  it->file_compressed_size = static_cast<u32>(compressed->size());
  it->file_uncompressed_size = static_cast<u32>(written);
  // If 1000 bytes are written at offset 5000, the entry keeps offset 5000 and the next binary, or
  // the index, starts at 6000.
  m_pipeline_disk_cache_data_end += static_cast<u32>(compressed->size());
  m_pipeline_disk_cache_changed = true;
}

// Must run before the device drops m_program_cache, as the index is rebuilt from it. Without an
// open file it does nothing.
void OpenGLDevice::ClosePipelineCache()
{
  static constexpr const char* function = "ClosePipelineCache";
  if (!m_pipeline_disk_cache_file)
    return;

  const auto close = [this]() {
    std::fclose(m_pipeline_disk_cache_file);
    m_pipeline_disk_cache_file = nullptr;
  };

  // Nothing was appended, so no index is written. A file that was just created or discarded stays
  // empty, and the footer size check makes the next open start it afresh.
  if (!m_pipeline_disk_cache_changed)
  {
    VERBOSE_LOG("Not updating pipeline cache because it has not changed.");
    close();
    return;
  }

  // The index goes right behind the last binary. The data end and the number of stored programs
  // only grow between discards, so the new footer always ends at or beyond the old end of the file
  // and no truncation is needed.
  if (std::fseek(m_pipeline_disk_cache_file, m_pipeline_disk_cache_data_end, SEEK_SET) != 0)
  {
    NAMED_FUNCTION_LOG(LOGLEVEL::Error, function, "Failed to seek to data end.");
    close();
    return;
  }

  u32 count = 0;
  for (const auto& [key, item] : m_program_cache)
  {
    // A zero size means the binary is not in the file. Entries whose program has been released are
    // still written, as their binaries remain there.
    if (item.file_uncompressed_size == 0)
      continue;

    const PipelineDiskCacheIndexEntry entry = {key, item.file_format, item.file_offset, item.file_uncompressed_size,
                                               item.file_compressed_size};
    if (std::fwrite(&entry, sizeof(entry), 1, m_pipeline_disk_cache_file) != 1)
    {
      NAMED_FUNCTION_LOG(LOGLEVEL::Error, function, "Failed to write index entry.");
      close();
      return;
    }
    count++;
  }

  // The footer comes last and carries the number of entries actually written, from which the next
  // open works out where the index begins.
  const PipelineDiskCacheFooter footer = MakeFooter(m_shader_cache.GetVersion(), count);
  if (std::fwrite(&footer, sizeof(footer), 1, m_pipeline_disk_cache_file) != 1)
    NAMED_FUNCTION_LOG(LOGLEVEL::Error, function, "Failed to write footer.");
  close();
}
