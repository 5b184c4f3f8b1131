// The OpenGL device on Mesa's llvmpipe (surfaceless EGL): CPU cost of a textured-quad draw through the
// device against the same draw as raw GL calls, and 1 MiB texture updates through the upload stream
// against a direct glTexSubImage2D.
#include "util/opengl_device.h"
#include "util/opengl_texture.h"
#include "util/shadergen.h"

#include "common/error.h"

#include <benchmark/benchmark.h>
#include <epoxy/gl.h>

#include <array>
#include <cstdio>
#include <cstring>
#include <memory>
#include <vector>

namespace {

// A quad covers at most 16 x 16 = 256 pixels, so the software rasterizer's work stays small beside
// the submission cost that the two quad benchmarks compare.
constexpr u32 TARGET_SIZE = 16;
// Both quad benchmarks flush after the same number of draws. Changing it in only one of them would
// give the driver different batches and spoil the comparison.
constexpr u32 FLUSH_INTERVAL = 256;

// Four tightly packed floats, 16 bytes. The texture coordinates start at byte 8, an offset written
// out by hand both in Init and in BM_QuadRawGL, so a change of layout has to be made in all three
// places.
struct Vertex
{
  float x, y, u, v;
};

constexpr const char* VERTEX_SOURCE = R"(#version 430 core
layout(location = 0) in vec2 a_pos;
layout(location = 1) in vec2 a_tex0;
out vec2 v_tex;
void main() { v_tex = a_tex0; gl_Position = vec4(a_pos, 0.0, 1.0); }
)";

// The std140 block holds one vec4, 16 bytes, the exact size of s_tint, which both quad benchmarks
// upload to binding 0.
constexpr const char* FRAGMENT_SOURCE = R"(#version 430 core
layout(std140, binding = 0) uniform UBOBlock { vec4 u_tint; };
layout(binding = 0) uniform sampler2D samp0;
in vec2 v_tex;
layout(location = 0) out vec4 o_col0;
void main() { o_col0 = texture(samp0, v_tex) * u_tint; }
)";

// One device for the whole run; benchmarks share it.
struct Bench
{
  std::unique_ptr<GPUDevice> device;
  std::unique_ptr<GPUShader> vs, fs;
  std::unique_ptr<GPUPipeline> pipeline;
  std::unique_ptr<GPUTexture> target;
  std::array<std::unique_ptr<GPUTexture>, 2> textures;
  std::unique_ptr<GPUSampler> sampler;
  std::array<GPUPipeline::VertexAttribute, 2> attributes;

  // Returns false on the first failure. Device and pipeline errors are printed to stderr, while a
  // missing texture or sampler shows only in the return value.
  bool Init()
  {
    device = GPUDevice::CreateDeviceForAPI(RenderAPI::OpenGL);
    Error error;
    if (!device->Create({}, {}, GPUDevice::SHADER_CACHE_VERSION, false, GPUVSyncMode::Disabled, false, false,
                        std::nullopt, GPUDevice::FeatureMask(0), &error))
    {
      std::fprintf(stderr, "Device creation failed: %s\n", error.GetDescription().c_str());
      return false;
    }

    vs = device->CreateShader(GPUShaderStage::Vertex, GPUShaderLanguage::GLSL, VERTEX_SOURCE, &error);
    fs = device->CreateShader(GPUShaderStage::Fragment, GPUShaderLanguage::GLSL, FRAGMENT_SOURCE, &error);
    using VA = GPUPipeline::VertexAttribute;
    // The last argument is the byte offset inside Vertex: the position at 0, the texture
    // coordinates after two 4-byte floats at 8. Locations 0 and 1 match the layout qualifiers in
    // VERTEX_SOURCE.
    attributes = {VA::Make(0, VA::Semantic::Position, 0, VA::Type::Float, 2, 0),
                  VA::Make(1, VA::Semantic::TexCoord, 0, VA::Type::Float, 2, 8)};
    GPUPipeline::GraphicsConfig config;
    config.primitive = GPUPipeline::Primitive::TriangleStrips;
    config.input_layout.vertex_attributes = attributes;
    config.input_layout.vertex_stride = sizeof(Vertex);
    config.rasterization = GPUPipeline::RasterizationState::Make(GPUPipeline::CullMode::None);
    config.depth = GPUPipeline::DepthState::Make(GPUPipeline::DepthFunc::Always, false);
    config.blend = GPUPipeline::BlendState::Make(false, GPUPipeline::BlendFunc::One, GPUPipeline::BlendFunc::One,
                                                 GPUPipeline::BlendFunc::Zero, GPUPipeline::BlendFunc::Zero,
                                                 GPUPipeline::BlendOp::Add, GPUPipeline::BlendOp::Add, 0xF);
    config.vertex_shader = vs.get();
    config.fragment_shader = fs.get();
    config.color_formats[0] = GPUTexture::Format::RGBA8;
    pipeline = device->CreatePipeline(config, &error);
    if (!pipeline)
    {
      std::fprintf(stderr, "Pipeline creation failed: %s\n", error.GetDescription().c_str());
      return false;
    }

    target = device->CreateTexture(TARGET_SIZE, TARGET_SIZE, 1, 1, 1, GPUTexture::Type::RenderTarget,
                                   GPUTexture::Format::RGBA8);
    // Both textures get the same grey, so alternating between them changes the binding but not the
    // result of a draw.
    const std::vector<u32> pixels(8 * 8, 0xFF808080u);
    for (auto& tex : textures)
      tex = device->CreateTexture(8, 8, 1, 1, 1, GPUTexture::Type::Texture, GPUTexture::Format::RGBA8, pixels.data(),
                                  8 * sizeof(u32));
    sampler = device->CreateSampler(GPUSampler::GetNearestConfig());
    return target && textures[0] && textures[1] && sampler;
  }

  // Releases the objects in reverse order of creation, and the device last, because they belong to
  // it.
  void Shutdown()
  {
    sampler.reset();
    for (auto& tex : textures)
      tex.reset();
    target.reset();
    pipeline.reset();
    fs.reset();
    vs.reset();
    device->Destroy();
    device.reset();
  }
};

// Points at main's local Bench, and is set only between a successful Init and Shutdown. The
// benchmarks dereference it without a null check.
Bench* s_bench = nullptr;

// Triangle strip order: bottom left, bottom right, top left, top right in clip space. The two
// triangles (0, 1, 2) and (1, 2, 3) together cover the whole viewport.
constexpr std::array<Vertex, 4> s_quad = {
  {{-1.0f, -1.0f, 0.0f, 0.0f}, {1.0f, -1.0f, 1.0f, 0.0f}, {-1.0f, 1.0f, 0.0f, 1.0f}, {1.0f, 1.0f, 1.0f, 1.0f}}};
constexpr float s_tint[4] = {1.0f, 0.5f, 0.25f, 1.0f};

// Target, pipeline, viewport and scissor are set once outside the timed loop, so an iteration
// costs one texture change, one uniform push, one vertex upload and one draw.
void BM_QuadThroughDevice(benchmark::State& state)
{
  GPUDevice* dev = s_bench->device.get();
  GPUTexture* rts[] = {s_bench->target.get()};
  dev->SetRenderTargets(rts, 1, nullptr);
  dev->SetPipeline(s_bench->pipeline.get());
  dev->SetViewport(0, 0, TARGET_SIZE, TARGET_SIZE);
  dev->SetScissor(0, 0, TARGET_SIZE, TARGET_SIZE);

  u32 n = 0;
  for (auto _ : state)
  {
    // n & 1 gives 0, 1, 0, 1 and so on, so each draw binds a different texture from the one before
    // and the change cannot be skipped as redundant.
    dev->SetTextureSampler(0, s_bench->textures[n & 1].get(), s_bench->sampler.get());
    dev->PushUniformBuffer(s_tint, sizeof(s_tint));
    void* map;
    u32 space, base;
    // base is where these four vertices landed in the stream, counted in vertices, and Draw needs
    // it to find them. The write must be finished and unmapped before the draw.
    dev->MapVertexBuffer(sizeof(Vertex), 4, &map, &space, &base);
    std::memcpy(map, s_quad.data(), sizeof(s_quad));
    dev->UnmapVertexBuffer(sizeof(Vertex), 4);
    dev->Draw(4, base);
    if ((++n % FLUSH_INTERVAL) == 0)
      glFlush();
  }
  // Timing stops when the loop ends, so this wait is not measured. It keeps queued draws from
  // running into the next benchmark.
  glFinish();
  dev->SetRenderTargets(nullptr, 0, nullptr);
}
BENCHMARK(BM_QuadThroughDevice);

// The same draws with plain GL objects: one framebuffer, one VAO, buffers written with glBufferSubData.
void BM_QuadRawGL(benchmark::State& state)
{
  // Borrowing the program from the device's pipeline makes both benchmarks run the same linked
  // shaders. The cast holds because Init asks for RenderAPI::OpenGL.
  const OpenGLPipeline* pl = static_cast<const OpenGLPipeline*>(s_bench->pipeline.get());
  // 4096 vertices of 16 bytes are 64 KiB, room for 1024 quads before the write position wraps.
  constexpr u32 ring_vertices = 4096;
  GLuint fbo, vao, vbo, ubo;
  glGenFramebuffers(1, &fbo);
  glBindFramebuffer(GL_DRAW_FRAMEBUFFER, fbo);
  glFramebufferTexture2D(GL_DRAW_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D,
                         static_cast<OpenGLTexture*>(s_bench->target.get())->GetGLId(), 0);
  glGenVertexArrays(1, &vao);
  glBindVertexArray(vao);
  glGenBuffers(1, &vbo);
  glBindBuffer(GL_ARRAY_BUFFER, vbo);
  glBufferData(GL_ARRAY_BUFFER, ring_vertices * sizeof(Vertex), nullptr, GL_STREAM_DRAW);
  glEnableVertexAttribArray(0);
  glVertexAttribPointer(0, 2, GL_FLOAT, GL_FALSE, sizeof(Vertex), nullptr);
  glEnableVertexAttribArray(1);
  glVertexAttribPointer(1, 2, GL_FLOAT, GL_FALSE, sizeof(Vertex), reinterpret_cast<void*>(8));
  glGenBuffers(1, &ubo);
  glBindBuffer(GL_UNIFORM_BUFFER, ubo);
  glBufferData(GL_UNIFORM_BUFFER, 256, nullptr, GL_STREAM_DRAW);
  // Besides the indexed binding that the shader reads, this call sets the generic
  // GL_UNIFORM_BUFFER binding, which glBufferSubData in the loop writes through.
  glBindBufferBase(GL_UNIFORM_BUFFER, 0, ubo);
  glUseProgram(pl->GetProgram());
  glViewport(0, 0, TARGET_SIZE, TARGET_SIZE);
  glScissor(0, 0, TARGET_SIZE, TARGET_SIZE);
  glActiveTexture(GL_TEXTURE0);
  glBindSampler(0, static_cast<OpenGLSampler*>(s_bench->sampler.get())->GetGLId());
  const GLuint tex_ids[2] = {static_cast<OpenGLTexture*>(s_bench->textures[0].get())->GetGLId(),
                             static_cast<OpenGLTexture*>(s_bench->textures[1].get())->GetGLId()};

  u32 n = 0, vertex = 0;
  for (auto _ : state)
  {
    glBindTexture(GL_TEXTURE_2D, tex_ids[n & 1]);
    // Rewriting the same bytes for each draw is correct because GL runs commands in order: an
    // earlier draw still sees the contents from the time of its call. The same holds for the
    // vertex buffer after it wraps.
    glBufferSubData(GL_UNIFORM_BUFFER, 0, sizeof(s_tint), s_tint);
    // The last quad that fits starts at 4092, since 4092 + 4 is not above 4096. The next one would
    // start at 4096 and goes back to 0.
    if (vertex + 4 > ring_vertices)
      vertex = 0;
    glBufferSubData(GL_ARRAY_BUFFER, vertex * sizeof(Vertex), sizeof(s_quad), s_quad.data());
    glDrawArrays(GL_TRIANGLE_STRIP, vertex, 4);
    vertex += 4;
    if ((++n % FLUSH_INTERVAL) == 0)
      glFlush();
  }
  glFinish();

  // Put back what the device's mirror believes.
  glBindTexture(GL_TEXTURE_2D, 0);
  glBindSampler(0, 0);
  glBindVertexArray(0);
  glUseProgram(0);
  glBindFramebuffer(GL_DRAW_FRAMEBUFFER, 0);
  glDeleteBuffers(1, &ubo);
  glDeleteBuffers(1, &vbo);
  glDeleteVertexArrays(1, &vao);
  glDeleteFramebuffers(1, &fbo);
  // Clears unit 0 through the device as well, so that its record agrees with the raw unbinding
  // above. With a stale record, a later bind of the same texture could be taken for redundant.
  s_bench->device->SetTextureSampler(0, nullptr, nullptr);
}
BENCHMARK(BM_QuadRawGL);

constexpr u32 UPLOAD_SIZE = 512; // 512 x 512 RGBA8 = 1 MiB

// Texture and pixels are made before the loop, so only Update is timed. Its last argument is the
// row pitch in bytes, 512 * 4 = 2048.
void BM_Upload1MiBThroughStream(benchmark::State& state)
{
  auto tex = s_bench->device->CreateTexture(UPLOAD_SIZE, UPLOAD_SIZE, 1, 1, 1, GPUTexture::Type::Texture,
                                            GPUTexture::Format::RGBA8);
  std::vector<u32> pixels(UPLOAD_SIZE * UPLOAD_SIZE, 0xFF336699u);
  for (auto _ : state)
    tex->Update(0, 0, UPLOAD_SIZE, UPLOAD_SIZE, pixels.data(), UPLOAD_SIZE * sizeof(u32));
  glFinish();
  // Each iteration counts 512 * 512 * 4 = 1,048,576 bytes. The product is formed in 64 bits, as
  // 4096 iterations would already overflow 32.
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * UPLOAD_SIZE * UPLOAD_SIZE * 4);
}
BENCHMARK(BM_Upload1MiBThroughStream);

void BM_Upload1MiBDirect(benchmark::State& state)
{
  auto tex = s_bench->device->CreateTexture(UPLOAD_SIZE, UPLOAD_SIZE, 1, 1, 1, GPUTexture::Type::Texture,
                                            GPUTexture::Format::RGBA8);
  std::vector<u32> pixels(UPLOAD_SIZE * UPLOAD_SIZE, 0xFF336699u);
  glActiveTexture(GL_TEXTURE0 + OpenGLTexture::SCRATCH_UNIT);
  // The raw glActiveTexture call bypasses the device, so it is told which unit is now active.
  // Otherwise its later texture calls could act on the wrong unit.
  static_cast<OpenGLDevice*>(s_bench->device.get())->NoteActiveTextureUnit(OpenGLTexture::SCRATCH_UNIT);
  glBindTexture(GL_TEXTURE_2D, static_cast<OpenGLTexture*>(tex.get())->GetGLId());
  // The texture stays bound for the whole loop, so binding is not timed. The pointer is read as
  // client memory only while no GL_PIXEL_UNPACK_BUFFER is bound; with one bound it would be an
  // offset.
  for (auto _ : state)
    glTexSubImage2D(GL_TEXTURE_2D, 0, 0, 0, UPLOAD_SIZE, UPLOAD_SIZE, GL_RGBA, GL_UNSIGNED_BYTE, pixels.data());
  glFinish();
  glBindTexture(GL_TEXTURE_2D, 0);
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * UPLOAD_SIZE * UPLOAD_SIZE * 4);
}
BENCHMARK(BM_Upload1MiBDirect);

} // namespace

int main(int argc, char** argv)
{
  benchmark::Initialize(&argc, argv);
  Bench bench;
  if (!bench.Init())
    return 1;
  s_bench = &bench;
  benchmark::RunSpecifiedBenchmarks();
  s_bench = nullptr;
  // Bench has no destructor of its own, so device->Destroy runs only through this call.
  bench.Shutdown();
  benchmark::Shutdown();
  return 0;
}
