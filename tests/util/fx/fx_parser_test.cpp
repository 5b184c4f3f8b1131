/*
 * Feeds small effect sources through the preprocessor and the parser, then checks the module, the
 * syntax tree and the error text that come out. Most tests go through Compile, which returns a
 * copy of the results, so nothing depends on the parser after the call. Tests that need include
 * hooks or the tree run both stages themselves and keep the parser alive while they read from it.
 * Expected offsets, enum codes and message positions are written out as literals, so a change in
 * layout rules, enumerator order or column counting shows up here.
 */
#include "util/fx/fx_parser.h"
#include "util/fx/fx_preprocessor.h"
#include "fx_test_effects.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <optional>
#include <string>

namespace {

using FX::Module;
using FX::Parser;

// Outcome of one run. When preprocessing fails, ok stays false and the module stays empty, while
// errors holds the preprocessor's text instead of the parser's.
struct Compiled
{
  bool ok = false;
  std::string errors;
  Module module;
};

// The two buffer macros have fixed values, so sources can use them in constant expressions with
// known results: BUFFER_WIDTH / 2 is 960. The source is named "test.fx", the name that the
// expected messages start with.
Compiled Compile(const std::string& source)
{
  FX::Preprocessor pp;
  pp.AddMacroDefinition("BUFFER_WIDTH", "1920");
  pp.AddMacroDefinition("BUFFER_HEIGHT", "1080");
  Compiled result;
  if (!pp.AppendString(source, "test.fx"))
  {
    result.errors = pp.Errors();
    return result;
  }
  Parser parser;
  result.ok = parser.Parse(pp.Output());
  result.errors = parser.Errors();
  // Taken even when Parse returned false, because the recovery tests look at what was recorded
  // before and after an error.
  result.module = parser.GetModule();
  return result;
}

// A pass that every technique below can reuse.
constexpr const char* SHADERS = R"(
void VS(in uint id : SV_VertexID, out float4 pos : SV_Position, out float2 uv : TEXCOORD) {
  uv = float2(id == 2 ? 2.0 : 0.0, id == 1 ? 2.0 : 0.0);
  pos = float4(uv * float2(2.0, -2.0) + float2(-1.0, 1.0), 0.0, 1.0);
}
float4 PS(float4 pos : SV_Position, float2 uv : TEXCOORD) : SV_Target { return float4(uv, 0, 1); }
)";

TEST(FXParser, TexturesRecordEveryFormatAndFoldedSize)
{
  // The order matters: the entry at index i must have enumerator value i + 1, so R8 is 1 and
  // RGB10A2 is 15. A new format has to be inserted here at the place it has in the enum.
  static constexpr const char* formats[] = {"R8",    "R16",   "R16F",   "R32I",   "R32U",    "R32F",   "RG8",    "RG16",
                                            "RG16F", "RG32F", "RGBA8",  "RGBA16", "RGBA16F", "RGBA32F", "RGB10A2"};
  for (u32 i = 0; i < std::size(formats); i++)
  {
    const Compiled c = Compile(std::string("texture T { Width = BUFFER_WIDTH / 2; Height = BUFFER_HEIGHT >> 1; "
                                           "MipLevels = 1 + 2; Format = ") +
                               formats[i] + "; };");
    ASSERT_TRUE(c.ok) << c.errors;
    ASSERT_EQ(c.module.textures.size(), 1u);
    const FX::TextureInfo& t = c.module.textures[0];
    EXPECT_EQ(static_cast<u32>(t.format), i + 1) << formats[i];
    // The sizes are folded from expressions: 1920 / 2 = 960, 1080 >> 1 = 540, and 1 + 2 = 3
    // levels.
    EXPECT_EQ(t.width, 960u);
    EXPECT_EQ(t.height, 540u);
    EXPECT_EQ(t.levels, 3u);
    // No pass writes to this texture. The flag comes from use in a technique, not from the
    // declaration.
    EXPECT_FALSE(t.render_target);
  }
  const Compiled plain = Compile("namespace Ns { texture Back : COLOR; texture Img < string source = \"a.png\"; > "
                                 "{ Width = 4; }; }");
  ASSERT_TRUE(plain.ok) << plain.errors;
  // unique_name carries the namespace path while name keeps the bare identifier, so equal names in
  // different namespaces can be told apart.
  EXPECT_EQ(plain.module.textures[0].unique_name, "Ns::Back");
  EXPECT_EQ(plain.module.textures[0].name, "Back");
  EXPECT_EQ(plain.module.textures[0].semantic, "COLOR");
  EXPECT_EQ(plain.module.textures[0].format, FX::TextureFormat::Unknown);
  EXPECT_EQ(plain.module.textures[1].annotations.at(0).value.string_data, "a.png");
  EXPECT_EQ(plain.module.textures[1].width, 4u);
  // Height was not given in the source, and an omitted dimension counts as 1.
  EXPECT_EQ(plain.module.textures[1].height, 1u);
}

TEST(FXParser, SamplersGetD3D11FilterCodesAndAddressModes)
{
  struct Case
  {
    const char* min;
    const char* mag;
    const char* mip;
    // For the POINT and LINEAR rows the code is a sum: LINEAR adds 0x10 for min, 0x04 for mag and
    // 0x01 for mip, and POINT adds nothing. LINEAR, LINEAR, POINT therefore gives 0x10 + 0x04 =
    // 0x14. The anisotropic row does not follow that sum and has the code 0x55.
    u32 code;
  };
  static constexpr Case cases[] = {
    {"POINT", "POINT", "POINT", 0x00},   {"POINT", "POINT", "LINEAR", 0x01},  {"POINT", "LINEAR", "POINT", 0x04},
    {"POINT", "LINEAR", "LINEAR", 0x05}, {"LINEAR", "POINT", "POINT", 0x10},  {"LINEAR", "POINT", "LINEAR", 0x11},
    {"LINEAR", "LINEAR", "POINT", 0x14}, {"LINEAR", "LINEAR", "LINEAR", 0x15}, {"ANISOTROPIC", "LINEAR", "LINEAR", 0x55},
  };
  for (const Case& c : cases)
  {
    const Compiled r = Compile(std::string("texture T; sampler S { Texture = T; MinFilter = ") + c.min +
                               "; MagFilter = " + c.mag + "; MipFilter = " + c.mip + "; };");
    ASSERT_TRUE(r.ok) << r.errors;
    EXPECT_EQ(static_cast<u32>(r.module.samplers.at(0).filter), c.code) << c.min << " " << c.mag << " " << c.mip;
  }

  const Compiled r = Compile("texture T; sampler A { Texture = T; AddressU = WRAP; AddressV = MIRROR; AddressW = BORDER; "
                             "SRGBTexture = true; MinLOD = 1; MaxLOD = 2.5; MipLODBias = -1; };"
                             "sampler B { Texture = T; AddressU = REPEAT; };");
  ASSERT_TRUE(r.ok) << r.errors;
  const FX::SamplerInfo& a = r.module.samplers[0];
  EXPECT_EQ(a.texture_name, "T");
  EXPECT_EQ(a.address_u, FX::AddressMode::Wrap);
  EXPECT_EQ(a.address_v, FX::AddressMode::Mirror);
  EXPECT_EQ(a.address_w, FX::AddressMode::Border);
  EXPECT_TRUE(a.srgb);
  EXPECT_EQ(a.min_lod, 1.0f);
  EXPECT_EQ(a.max_lod, 2.5f);
  EXPECT_EQ(a.lod_bias, -1.0f);
  // REPEAT is accepted as another spelling of WRAP. The two checks after this one pin the defaults
  // of a sampler that leaves them out: clamped addressing and linear filtering in all three
  // stages, 0x10 + 0x04 + 0x01 = 0x15.
  EXPECT_EQ(r.module.samplers[1].address_u, FX::AddressMode::Wrap);
  EXPECT_EQ(r.module.samplers[1].address_v, FX::AddressMode::Clamp);
  EXPECT_EQ(static_cast<u32>(r.module.samplers[1].filter), 0x15u);
}

// std140 by its rules: scalars align 4, two-vectors 8, three- and four-vectors 16; matrices are arrays of
// their columns and arrays round every element up to 16.
TEST(FXParser, UniformsAreLaidOutByStd140)
{
  struct Case
  {
    const char* declaration;
    u32 offset;
    u32 size;
    FX::BaseType base;
    // A vector is stored as rows with a single column, so float3 is 3 by 1, and float3x2 has 3
    // rows and 2 columns.
    u8 rows, cols;
    // Zero means the uniform is not an array, which differs from an array of one element.
    s32 array;
  };
  // The rows are declared in this order in one source, so each offset depends on the rows before
  // it. Inserting or resizing one shifts the offsets that follow. For example j ends at 176 + 48 =
  // 224, which is where k starts.
  static constexpr Case cases[] = {
    {"float a;", 0, 4, FX::BaseType::Float, 1, 1, 0},
    {"float2 b;", 8, 8, FX::BaseType::Float, 2, 1, 0},     // 4 -> aligned to 8
    {"int c;", 16, 4, FX::BaseType::Int, 1, 1, 0},
    {"float3 d;", 32, 12, FX::BaseType::Float, 3, 1, 0},   // 20 -> 32
    {"uint e;", 44, 4, FX::BaseType::Uint, 1, 1, 0},       // packs after a three-vector
    {"bool4 f;", 48, 16, FX::BaseType::Bool, 4, 1, 0},
    {"float4x4 g;", 64, 64, FX::BaseType::Float, 4, 4, 0},
    {"float3x2 h;", 128, 32, FX::BaseType::Float, 3, 2, 0}, // two columns of float3
    {"min16float i;", 160, 4, FX::BaseType::Min16Float, 1, 1, 0},
    {"float j[3];", 176, 48, FX::BaseType::Float, 1, 1, 3}, // 164 -> 176, stride 16
    {"int2 k[2];", 224, 32, FX::BaseType::Int, 2, 1, 2},
    {"vector<uint, 3> l;", 256, 12, FX::BaseType::Uint, 3, 1, 0},
    {"matrix<float, 2, 2> m;", 272, 32, FX::BaseType::Float, 2, 2, 0},
  };
  std::string source;
  for (const Case& c : cases)
    source += std::string("uniform ") + c.declaration + "\n";
  // A plain float follows the 2 by 2 matrix to show that the padding of its last column is not
  // reused. The second column begins at 288 and holds 8 bytes, yet the float lands at 304 and not
  // at 296.
  const Compiled r = Compile(source + "float after_matrix;");
  ASSERT_TRUE(r.ok) << r.errors;
  ASSERT_EQ(r.module.uniforms.size(), std::size(cases) + 1);
  for (size_t i = 0; i < std::size(cases); i++)
  {
    const FX::UniformInfo& u = r.module.uniforms[i];
    const Case& c = cases[i];
    EXPECT_EQ(u.offset, c.offset) << c.declaration;
    EXPECT_EQ(u.size, c.size) << c.declaration;
    EXPECT_EQ(u.type.base, c.base) << c.declaration;
    EXPECT_EQ(u.type.rows, c.rows) << c.declaration;
    EXPECT_EQ(u.type.cols, c.cols) << c.declaration;
    EXPECT_EQ(u.type.array_length, c.array) << c.declaration;
  }
  EXPECT_EQ(r.module.uniforms.back().offset, 304u); // a global without "uniform" is one too
  // The last float ends at 308, and the total is rounded up to a multiple of 16, giving 320.
  EXPECT_EQ(r.module.total_uniform_size, 320u);
}

TEST(FXParser, UniformInitialValuesAndAnnotations)
{
  const Compiled r = Compile(R"(
static const int Base = 3;
uniform float2 Pos < float2 ui_min = float2(0, -1); int ui_step = 2; > = float2(Base * 0.5, -4);
uniform int Mode < string ui_type = "combo"; string ui_items = "Off\0On\0" "Auto\0"; bool hidden = true; > = Base;
uniform float Weights[2] = { 1, 2.5 };
uniform float Width < string source = "bufferwidth"; > = 7 / 2;
uniform uint Flags = 1u << 31;
)");
  ASSERT_TRUE(r.ok) << r.errors;
  const auto& u = r.module.uniforms;
  ASSERT_EQ(u.size(), 5u);
  // Initial values are stored as raw 32-bit words whatever the type of the uniform, so a float has
  // to be read back by copying its bits. A plain cast would convert the number instead.
  auto as_float = [](u32 w) {
    float f;
    std::memcpy(&f, &w, 4);
    return f;
  };
  ASSERT_TRUE(u[0].has_initializer_value);
  ASSERT_EQ(u[0].initializer_value.size(), 2u);
  // Base is a static const, so it folds inside the initializer: 3 * 0.5 = 1.5.
  EXPECT_EQ(as_float(u[0].initializer_value[0]), 1.5f);
  EXPECT_EQ(as_float(u[0].initializer_value[1]), -4.0f);
  ASSERT_EQ(u[0].annotations.size(), 2u);
  EXPECT_EQ(u[0].annotations[0].name, "ui_min");
  EXPECT_EQ(FX::TypeText(u[0].annotations[0].type), "float2");
  EXPECT_EQ(u[0].annotations[0].value.words[1].as_float, -1.0f);
  EXPECT_EQ(u[0].annotations[1].value.words[0].as_int, 2);

  EXPECT_EQ(u[1].initializer_value, std::vector<u32>{3u});
  // The text keeps what the source wrote, the name Base, next to the folded value 3.
  EXPECT_EQ(u[1].initializer_text, "Base");
  // The raw string hands the parser a backslash and a zero, which it must turn into a NUL
  // character, and the two adjacent literals are joined. The explicit length of 12 (4 + 3 + 5) is
  // needed because the constructor without it would stop at the first NUL.
  EXPECT_EQ(u[1].annotations[1].value.string_data, std::string("Off\0On\0Auto\0", 12));
  EXPECT_EQ(u[1].annotations[2].value.words[0].as_uint, 1u);
  EXPECT_EQ(FX::TypeText(u[1].annotations[2].type), "bool");

  ASSERT_EQ(u[2].initializer_value.size(), 2u);
  EXPECT_EQ(as_float(u[2].initializer_value[1]), 2.5f);
  EXPECT_EQ(as_float(u[3].initializer_value[0]), 3.0f); // integer division before the conversion
  EXPECT_EQ(u[3].annotations[0].value.string_data, "bufferwidth");
  // The suffix makes the shift unsigned, so the top bit is set as an ordinary value bit.
  EXPECT_EQ(u[4].initializer_value, std::vector<u32>{0x80000000u});
}

TEST(FXParser, AnnotationsWithoutTypeTakeTheValuesType)
{
  const Compiled r = Compile(std::string(SHADERS) + R"(
uniform float Strength < ui_type = "slider"; ui_items = "A\0" "B\0"; ui_min = -0.5; ui_max = 2; ui_step = 1u;
                         hidden = false; ui_label = "Strength"; float ui_tooltip2 = 1; > = 0.5;
texture T < source = "layer.png"; > { Width = 4; Height = 4; };
technique Tech < ui_tooltip = "t"; enabled = true; > { pass { VertexShader = VS; PixelShader = PS; } }
)");
  ASSERT_TRUE(r.ok) << r.errors;
  const auto& a = r.module.uniforms.at(0).annotations;
  struct Case
  {
    const char* name;
    const char* type;
  };
  // Without a written type the literal decides: 2 is an int, 1u a uint, -0.5 a float and false a
  // bool. The last entry does name its type, so its value 1 is recorded as float rather than int.
  static constexpr Case cases[] = {{"ui_type", "string"}, {"ui_items", "string"}, {"ui_min", "float"},
                                   {"ui_max", "int"},     {"ui_step", "uint"},    {"hidden", "bool"},
                                   {"ui_label", "string"}, {"ui_tooltip2", "float"}};
  ASSERT_EQ(a.size(), std::size(cases));
  for (size_t i = 0; i < std::size(cases); i++)
  {
    EXPECT_EQ(a[i].name, cases[i].name);
    EXPECT_EQ(FX::TypeText(a[i].type), cases[i].type) << cases[i].name;
  }
  EXPECT_EQ(a[1].value.string_data, std::string("A\0B\0", 4));
  EXPECT_EQ(a[2].value.words[0].as_float, -0.5f);
  EXPECT_EQ(a[3].value.words[0].as_int, 2);
  // A bool is stored as a word holding 0 or 1, so false reads back as 0.
  EXPECT_EQ(a[5].value.words[0].as_uint, 0u);
  EXPECT_EQ(r.module.textures.at(0).annotations.at(0).value.string_data, "layer.png");

  // The value still has to be a literal of a type an annotation can have.
  const Compiled bad = Compile("uniform float U = 1.0; uniform float V < ui_min = U; >;");
  // U is a uniform. Having an initial value does not make it a constant, so it cannot supply an
  // annotation.
  EXPECT_FALSE(bad.ok);
  EXPECT_NE(bad.errors.find("value must be a literal expression"), std::string::npos) << bad.errors;
}

TEST(FXParser, ConstantsFoldAsCDoes)
{
  struct Case
  {
    const char* expression;
    s32 value;
  };
  // Division and remainder truncate toward zero, so -7 / 2 is -3 and -7 % 3 is -1, while the right
  // shift keeps the sign and makes -8 >> 1 equal -4. Converting to int drops the fraction, so 3.9
  // becomes 3. In "1 << 4 | 1" the shift binds tighter: 16 | 1 = 17.
  static constexpr Case cases[] = {
    {"BUFFER_WIDTH / 2", 960}, {"-7 / 2", -3},        {"-7 % 3", -1},     {"7 >> 1", 3},     {"-8 >> 1", -4},
    {"1 << 4 | 1", 17},        {"(2 + 3) * 4 - 1", 19}, {"10 > 3 ? 5 : 6", 5}, {"~0 & 0xFF", 255}, {"3.9", 3},
    {"(int)-2.5", -2},         {"!0 + (1 == 1)", 2},   {"int2(4, 9).y", 9}, {"5 ^ 1", 4},     {"1 && 0 || 1", 1},
  };
  for (const Case& c : cases)
  {
    const Compiled r = Compile(std::string("static const int V = ") + c.expression + "; texture T { Width = V; };");
    // A texture width must be at least 1, so negative results cannot be observed through it. They
    // are read from the initial value of an int uniform, whose stored word is cast back to signed.
    if (c.value < 1)
    {
      const Compiled u = Compile(std::string("uniform int V = ") + c.expression + ";");
      ASSERT_TRUE(u.ok) << c.expression << "\n" << u.errors;
      EXPECT_EQ(static_cast<s32>(u.module.uniforms[0].initializer_value.at(0)), c.value) << c.expression;
      continue;
    }
    ASSERT_TRUE(r.ok) << c.expression << "\n" << r.errors;
    EXPECT_EQ(r.module.textures[0].width, static_cast<u32>(c.value)) << c.expression;
  }
}

TEST(FXParser, TechniquesRecordPassStates)
{
  // The first pass sets its states explicitly, partly in other letter case (srgbwriteenable). The
  // second uses the spellings RenderTarget and RenderTargetWriteMask and leaves the rest out, so
  // its checks cover defaults too.
  const Compiled r = Compile(std::string("texture A { Format = RGBA16F; }; texture B; texture Unused;") + SHADERS + R"(
technique First < string ui_label = "one"; >
{
  pass P0
  {
    VertexShader = VS; PixelShader = PS;
    RenderTarget0 = A; RenderTarget3 = B;
    ClearRenderTargets = true; srgbwriteenable = TRUE;
    BlendEnable = true; SrcBlend = SRCALPHA; DestBlend = INVSRCALPHA; BlendOp = REVSUBTRACT;
    SrcBlendAlpha = DESTCOLOR; DestBlendAlpha = INVDESTALPHA; BlendOpAlpha = MAX;
    ColorWriteMask = 0x5; PrimitiveTopology = LINESTRIP; VertexCount = 4;
    StencilEnable = false; StencilFunc = ALWAYS; StencilPassOp = REPLACE; StencilRef = 1;
  }
  pass { VertexShader = VS; PixelShader = PS; RenderTarget = B; RenderTargetWriteMask = 15; }
}
technique Second { pass { VertexShader = VS; PixelShader = PS; PrimitiveTopology = POINTLIST; } }
)");
  ASSERT_TRUE(r.ok) << r.errors;
  ASSERT_EQ(r.module.techniques.size(), 2u);
  const FX::TechniqueInfo& t = r.module.techniques[0];
  EXPECT_EQ(t.name, "First");
  EXPECT_EQ(t.annotations.at(0).value.string_data, "one");
  ASSERT_EQ(t.passes.size(), 2u);
  const FX::PassInfo& p = t.passes[0];
  EXPECT_EQ(p.name, "P0");
  EXPECT_EQ(p.vs_entry_point, "VS");
  EXPECT_EQ(p.ps_entry_point, "PS");
  EXPECT_TRUE(p.cs_entry_point.empty());
  // Targets are stored by slot number, so naming slots 0 and 3 leaves empty strings between them.
  // The list is not compacted.
  const std::array<std::string, 8> targets = {"A", "", "", "B", "", "", "", ""};
  EXPECT_EQ(p.render_target_names, targets);
  EXPECT_TRUE(p.clear_render_targets);
  EXPECT_TRUE(p.srgb_write_enable);
  EXPECT_TRUE(p.blend_enable);
  // The numbers pin the enumerator values themselves, not just the mapping from names. Reordering
  // either blend enum would fail here even if the parser were changed to match.
  EXPECT_EQ(static_cast<u32>(p.src_blend), 6u);
  EXPECT_EQ(static_cast<u32>(p.dest_blend), 7u);
  EXPECT_EQ(static_cast<u32>(p.blend_op), 3u);
  EXPECT_EQ(static_cast<u32>(p.src_blend_alpha), 4u);
  EXPECT_EQ(static_cast<u32>(p.dest_blend_alpha), 9u);
  EXPECT_EQ(static_cast<u32>(p.blend_op_alpha), 5u);
  EXPECT_EQ(p.color_write_mask, 0x5);
  EXPECT_EQ(p.topology, FX::PrimitiveTopology::LineStrip);
  EXPECT_EQ(p.num_vertices, 4u);

  const FX::PassInfo& q = t.passes[1];
  EXPECT_TRUE(q.name.empty());
  // RenderTarget without a number means slot 0.
  EXPECT_EQ(q.render_target_names[0], "B");
  EXPECT_FALSE(q.blend_enable);
  // With no blend states written, the source replaces the destination: factor One for the source,
  // Zero for the destination, combined by Add. The topology defaults to a triangle list of 3
  // vertices.
  EXPECT_EQ(q.src_blend, FX::BlendFactor::One);
  EXPECT_EQ(q.dest_blend, FX::BlendFactor::Zero);
  EXPECT_EQ(q.blend_op, FX::BlendOp::Add);
  EXPECT_EQ(q.color_write_mask, 0xF);
  EXPECT_EQ(q.topology, FX::PrimitiveTopology::TriangleList);
  EXPECT_EQ(q.num_vertices, 3u);
  EXPECT_EQ(r.module.techniques[1].passes[0].topology, FX::PrimitiveTopology::PointList);

  // The flag is set on textures that a pass names as a target: A and B are named, Unused is not.
  // It is found by position, so the declaration order in the source above matters.
  EXPECT_TRUE(r.module.textures[0].render_target);
  EXPECT_TRUE(r.module.textures[1].render_target);
  EXPECT_FALSE(r.module.textures[2].render_target);
}

// The names of state values are case-insensitive, as the effects in the wild write them.
TEST(FXParser, StateValuesIgnoreCase)
{
  struct Case
  {
    const char* declarations;
    const char* pass_states;
  };
  // The first two rows are used again by index after the loop, so new rows belong at the end. The
  // stencil rows are only required to parse.
  static constexpr Case cases[] = {
    {"texture A { Format = RGBA16f; }; texture B { Format = rgb10a2; };", "RenderTarget0 = A; RenderTarget1 = B;"},
    {"texture A; sampler S { Texture = A; SRGBTexture = TRUE; AddressU = Clamp; MinFilter = Linear; };", ""},
    {"", "StencilEnable = TRUE; StencilPass = REPLACE; StencilFail = KEEP; StencilZFail = KEEP; StencilRef = 1;"},
    {"", "StencilDepthFail = KEEP; StencilFunc = ALWAYS; BlendEnable = True; SrcBlend = SrcAlpha;"},
  };
  for (const Case& c : cases)
  {
    const Compiled r = Compile(std::string(c.declarations) + SHADERS +
                               "technique T { pass { VertexShader = VS; PixelShader = PS; " + c.pass_states + " } }");
    ASSERT_TRUE(r.ok) << c.declarations << c.pass_states << "\n" << r.errors;
  }
  // Textures are recorded without any technique in the source, so the declarations can be compiled
  // alone to look at the values, which the loop does not check.
  const Compiled formats = Compile(std::string(cases[0].declarations));
  EXPECT_EQ(formats.module.textures.at(0).format, FX::TextureFormat::RGBA16F);
  EXPECT_EQ(formats.module.textures.at(1).format, FX::TextureFormat::RGB10A2);
  EXPECT_TRUE(Compile(cases[1].declarations).module.samplers.at(0).srgb);
  EXPECT_FALSE(Compile("texture A; sampler S { Texture = A; SRGBTexture = False; };").module.samplers.at(0).srgb);
}

TEST(FXParser, KitchenSinkEffectParsesWithoutErrors)
{
  const Compiled r = Compile(FX::Test::KITCHEN_SINK);
  EXPECT_TRUE(r.ok) << r.errors;
  // Warnings go into the same text as errors, so it need not be empty. It just must not contain an
  // error line.
  EXPECT_EQ(r.errors.find("error"), std::string::npos) << r.errors;
  EXPECT_EQ(r.module.techniques.at(0).passes.at(1).cs_entry_point, "CS");
  // Both indices rely on the order of declarations in the shared effect source: the ninth uniform,
  // and the second pass of the first technique. Adding uniforms ahead of that one means changing
  // the index.
  EXPECT_EQ(r.module.uniforms.at(8).annotations.at(0).value.string_data, "curve points");
}

TEST(FXParser, BrokenEffectsGivePositionedErrors)
{
  struct Case
  {
    const char* body;
    // Looked up as a substring, so follow-up messages may surround it, but file, line, column,
    // code and wording must match exactly.
    const char* expected;
  };
  static constexpr Case cases[] = {
    {"float f() { return missing; }", "test.fx(1, 20): error X3004: undeclared identifier 'missing'"},
    {"float g(float a) { return a; }\nfloat f() { return g(1, 2); }",
     "test.fx(2, 20): error X3013: 'g': no overloaded function takes 2 arguments"},
    {"struct S { float x; };\nfloat g(float2 a) { return a.x; }\nfloat f() { S s; s.x = 0; return g(s); }",
     "test.fx(3, 34): error X3013: 'g': no matching 1 parameter function (S)"},
    {"static const float K = 1;\nvoid f() { K = 2; }", "test.fx(2, 14): error X3025: l-value specifies const object"},
    {"uniform float U;\nvoid f() { U += 2; }", "test.fx(2, 14): error X3025: l-value specifies const object"},
    {"struct S { float x; };\nfloat4 f() { S s; s.x = 1; return s; }",
     "test.fx(2, 35): error X3017: cannot implicitly convert from 'S' to 'float4'"},
    {"void f() { return 1; }", "test.fx(1, 19): error X3079: void functions cannot return a value"},
    {"float f() { return; }", "test.fx(1, 13): error X3080: function must return a value"},
    {"float4 PS() : SV_Target { return 0; }\nvoid VS() {}\n"
     "technique T { pass { VertexShader = VS; PixelShader = PS; Wobble = 1; } }",
     "test.fx(3, 59): error X3004: unrecognized pass state 'Wobble'"},
    {"texture T { Format = RGB8; };", "test.fx(1, 22): error X3004: unknown texture format 'RGB8'"},
    {"float f(float x) { return f(x - 1); }", "test.fx(1, 27): error X3500: recursive function calls are not allowed"},
    {"float a(float x);\nfloat b(float x) { return a(x); }\nfloat a(float x) { return b(x); }",
     "test.fx(2, 27): error X3500: recursive function calls are not allowed"},
    {"float f() { return tex2D(1.0); }", "test.fx(1, 20): error X3013: 'tex2D': no overloaded function takes 1 arguments"},
    {"float a[70000];", "test.fx(1, 9): error X3059: array dimension must be between 1 and 65536"},
    {"texture T { Width = 20000; };", "test.fx(1, 21): error X3059: texture width must be between 1 and 16384"},
    {"void f() { float2 v; v.xq = 1; }", "test.fx(1, 24): error X3018: invalid subscript 'xq'"},
    {"void f() { int x = 1 / 0; }", "test.fx(1, 22): error X4008: integer division by zero"},
    {"void f() { break; }", "test.fx(1, 12): error X3518: break must be inside loop or switch"},
    {"float f() { float x; float x; return 0; }", "test.fx(1, 28): error X3003: redefinition of 'x'"},
    {"sampler S { AddressU = CLAMP; };", "test.fx(1, 9): error X3012: missing 'Texture' property for 'S'"},
    {"static string s;", "test.fx(1, 15): error X3038: variables cannot be of type 'string'"},
    {"void f() { int x = 1 }", "test.fx(1, 22): error X3000: syntax error: unexpected '}', expected ';'"},
    // The end of the text has no spelling of its own: the message names it.
    {"uniform", "test.fx(2, 1): error X3000: syntax error: unexpected end of file"},
  };
  for (const Case& c : cases)
  {
    const Compiled r = Compile(c.body);
    EXPECT_FALSE(r.ok) << c.body;
    EXPECT_NE(r.errors.find(c.expected), std::string::npos) << c.body << "\n--- got:\n" << r.errors;
  }
}

TEST(FXParser, ParsingGoesOnAfterAnErrorAndWarnsOnTruncation)
{
  const Compiled r = Compile("void f() { a = 1; }\nvoid g() { float2 v = float4(1, 2, 3, 4); int i = 1.5; b = 2; }\n"
                             "float h( { }\nvoid k() { c = 3; }");
  EXPECT_FALSE(r.ok);
  EXPECT_NE(r.errors.find("test.fx(1, 12): error X3004: undeclared identifier 'a'"), std::string::npos) << r.errors;
  EXPECT_NE(r.errors.find("test.fx(2, 23): warning X3206: implicit truncation of vector type"), std::string::npos)
    << r.errors;
  // The float literal 1.5 initializes an int, which loses its fraction. That is a warning, and the
  // statement after it is still checked.
  EXPECT_NE(r.errors.find("test.fx(2, 51): warning X3205"), std::string::npos) << r.errors;
  EXPECT_NE(r.errors.find("test.fx(2, 56): error X3004: undeclared identifier 'b'"), std::string::npos) << r.errors;
  EXPECT_NE(r.errors.find("test.fx(4, 12): error X3004: undeclared identifier 'c'"), std::string::npos) << r.errors;
}

// Every message of a syntax error and of those after it, and what the declarations before it left in the module:
// recovery skips the declaration or statement and goes on, at the end of the text it stops at once.
TEST(FXParser, SyntaxErrorsRecoverAtTheDeclarationOrStatement)
{
  struct Case
  {
    const char* body;
    const char* errors;
    // Names of the recorded uniforms in declaration order, joined by spaces, so both presence and
    // order are compared.
    const char* uniforms;
  };
  // A missing semicolon is reported at the token found instead, which may be on the next line. In
  // the first row that token starts the declaration of b, which is skipped with it: x is never
  // reported and b is not recorded. A bad initializer differs, since v and h are recorded although
  // their values failed to resolve. The last row leaves four blocks open and still gives a single
  // message.
  static constexpr Case cases[] = {
    {"float a = 1\nfloat b = x;", "test.fx(2, 1): error X3000: syntax error: unexpected 'float', expected ';'\n", "a"},
    {"wobble w;\nuniform float u;\nfloat v = u2;",
     "test.fx(1, 1): error X3000: undeclared identifier or unknown type 'wobble'\n"
     "test.fx(3, 11): error X3004: undeclared identifier 'u2'\n",
     "u v"},
    {"void f() { int i = 1; i = 2 i = 3; j = 4; }",
     "test.fx(1, 29): error X3000: syntax error: unexpected 'i', expected ';'\n"
     "test.fx(1, 36): error X3004: undeclared identifier 'j'\n",
     ""},
    {"void f() { return 1 }\nvoid g() { break }\nfloat h = z;",
     "test.fx(1, 19): error X3079: void functions cannot return a value\n"
     "test.fx(1, 21): error X3000: syntax error: unexpected '}', expected ';'\n"
     "test.fx(2, 12): error X3518: break must be inside loop or switch\n"
     "test.fx(2, 18): error X3000: syntax error: unexpected '}', expected ';'\n"
     "test.fx(3, 11): error X3004: undeclared identifier 'z'\n",
     "h"},
    {"void f() { if (true) { for (;;) { while (true) { int k = 1",
     "test.fx(2, 1): error X3000: syntax error: unexpected end of file, expected ';'\n", ""},
  };
  for (const Case& c : cases)
  {
    const Compiled r = Compile(c.body);
    EXPECT_FALSE(r.ok) << c.body;
    // Compared as a whole, so an extra follow-up message fails the test as much as a missing one.
    EXPECT_EQ(r.errors, c.errors) << c.body;
    std::string uniforms;
    for (const FX::UniformInfo& uniform : r.module.uniforms)
      uniforms += (uniforms.empty() ? "" : " ") + uniform.name;
    EXPECT_EQ(uniforms, c.uniforms) << c.body;
  }
}

TEST(FXParser, LinesFollowIncludedFiles)
{
  FX::Preprocessor pp;
  // The hook accepts nothing but the joined path, so the include resolves only if the include
  // directory is put in front of the name. The same joined path then appears in the error message.
  pp.SetFileExistsHook([](const std::string& path) { return path == "lib/inc.fxh"; });
  pp.SetReadFileHook([](const std::string&) { return std::optional<std::string>("\n\nfloat bad() { return nope; }\n"); });
  pp.AddIncludePath("lib");
  ASSERT_TRUE(pp.AppendString("float a;\n#include \"inc.fxh\"\nfloat b = oops;\n", "main.fx")) << pp.Errors();
  Parser parser;
  EXPECT_FALSE(parser.Parse(pp.Output()));
  EXPECT_NE(parser.Errors().find("lib/inc.fxh(3, 22): error X3004: undeclared identifier 'nope'"), std::string::npos)
    << parser.Errors();
  // After the include the count returns to the outer file: oops is on its third line, whatever the
  // length of the included text.
  EXPECT_NE(parser.Errors().find("main.fx(3, 11): error X3004: undeclared identifier 'oops'"), std::string::npos)
    << parser.Errors();
}

TEST(FXParser, HostileInputIsBoundedNotCrashed)
{
  const std::string deep_expression = "float f() { return " + std::string(5000, '(') + "1" + std::string(5000, ')') + "; }";
  // Each round opens a block and an if inside it, so nesting grows through statements here, where
  // the first source nests through parentheses. Both would recurse deeply in a parser without a
  // depth limit.
  std::string deep_blocks = "void g() ";
  for (int i = 0; i < 3000; i++)
    deep_blocks += "{ if (true) ";
  deep_blocks += ";";
  for (int i = 0; i < 3000; i++)
    deep_blocks += "}";
  std::string many_errors;
  for (int i = 0; i < 500; i++)
    many_errors += "float x" + std::to_string(i) + " = y;\n";
  for (const std::string& source : {deep_expression, deep_blocks, many_errors, std::string("float f( {{{{ ) ]] >>")})
  {
    // Reaching the checks at all is half of the test, since unbounded recursion would end the
    // process. Each source must also be rejected with a regular error.
    const Compiled r = Compile(source);
    EXPECT_FALSE(r.ok);
    EXPECT_NE(r.errors.find("error X"), std::string::npos);
  }
  EXPECT_NE(Compile(deep_expression).errors.find("nesting too deep"), std::string::npos);
  std::string huge_uniforms; // 4 MiB each
  for (int i = 0; i < 260; i++)
    huge_uniforms += "uniform float4x4 m" + std::to_string(i) + "[65536];\n";
  const Compiled huge = Compile(huge_uniforms);
  EXPECT_NE(huge.errors.find("test.fx(257, 18): error X3059: uniforms exceed the uniform buffer's 1073741824 bytes"),
            std::string::npos) << huge.errors.substr(0, 300);
  // A uniform that does not fit adds nothing, so the total stays at the limit instead of passing
  // it or wrapping around.
  EXPECT_EQ(huge.module.total_uniform_size, 1u << 30);
  const std::string many = Compile(many_errors).errors;
  EXPECT_NE(many.find("test.fx(101, 15): error X3000: too many errors, stopped"), std::string::npos)
    << many.substr(many.size() - std::min<size_t>(many.size(), 200));
}

// Expressions of a checked tree, depth first.
void Collect(const FX::Expr* e, std::vector<const FX::Expr*>* out)
{
  if (!e)
    return;
  out->push_back(e);
  for (const auto& operand : e->operands)
    Collect(operand.get(), out);
}
// Covers the statement's own expression, the step of a loop and the nested statements.
// Initializers of variables are stored with the variables, so callers that want them must walk
// those separately.
void Collect(const FX::Stmt* s, std::vector<const FX::Expr*>* out)
{
  if (!s)
    return;
  Collect(s->expr.get(), out);
  Collect(s->step.get(), out);
  for (const auto& child : s->body)
    Collect(child.get(), out);
}

TEST(FXParser, TreeRecordsResolvedCallsSwizzlesAndAttributes)
{
  FX::Preprocessor pp;
  // The functions get indices in source order: Pick(float) is 0, Pick(int) is 1 and F is 2. Calls
  // refer to these numbers, so reordering the definitions changes the expected strings below.
  ASSERT_TRUE(pp.AppendString(R"(
float Pick(float x) { return x; }
float Pick(int x) { return x; }
float3 F(float3 v, float2x2 m)
{
  float3 r = lerp(v, v.zyx, 0.5);
  float2 d = m._m01_m10;
  [unroll(3)] for (int i = 0; i < 3; i++) r.x += Pick(i) + Pick(0.5);
  r += clamp(v, 0, 1) + max(r.x, 1);
  return r * d.x;
}
)", "tree.fx"));
  Parser parser;
  ASSERT_TRUE(parser.Parse(pp.Output())) << parser.Errors();
  const FX::Tree& tree = parser.GetTree();
  ASSERT_EQ(tree.functions.size(), 3u);
  const FX::Function& f = tree.functions[2];
  EXPECT_EQ(f.callees, (std::vector<u32>{1, 0})); // Pick(int), then Pick(float)

  std::vector<const FX::Expr*> exprs;
  Collect(f.body.get(), &exprs);
  // Needed for lerp and the two swizzles v.zyx and m._m01_m10, which appear in the initializers of
  // r and d.
  for (const auto& v : tree.variables)
    Collect(v.initializer.get(), &exprs);
  std::vector<std::string> seen;
  for (const FX::Expr* e : exprs)
  {
    if (e->kind == FX::ExprKind::Intrinsic)
      seen.push_back(std::string(FX::Intrinsics()[e->symbol].name) + ":" + FX::TypeText(e->type));
    else if (e->kind == FX::ExprKind::Call)
      seen.push_back("call" + std::to_string(e->symbol) + ":" + FX::TypeText(e->operands[0]->type));
    else if (e->kind == FX::ExprKind::Swizzle)
    {
      std::string indices;
      // Unused slots hold a negative value and are left out. Vector components are numbered from x
      // = 0, so zyx gives 210. Matrix elements are numbered row * 4 + column, so _m01_m10 gives 1
      // and 4, written as 14.
      for (s8 c : e->swizzle)
        indices += c < 0 ? "" : std::to_string(c);
      seen.push_back("swizzle" + indices);
    }
  }
  // The scalar arguments are widened to the vector ones, so lerp and clamp on v have type float3,
  // while max(r.x, 1) stays a float.
  for (const char* expected : {"lerp:float3", "swizzle210", "swizzle14", "call1:int", "call0:float", "swizzle0",
                               "clamp:float3", "max:float"})
    EXPECT_NE(std::find(seen.begin(), seen.end(), expected), seen.end()) << expected;

  // Each local declaration is a statement of its own, so the loop comes third, after those of r
  // and d.
  const FX::Stmt& loop = *f.body->body[2];
  EXPECT_EQ(loop.kind, FX::StmtKind::For);
  EXPECT_EQ(loop.attributes, FX::AttrUnroll);
  EXPECT_EQ(loop.unroll_count, 3u);
}

TEST(FXParser, TypeTextsMatchTheLanguage)
{
  struct Case
  {
    FX::Type type;
    const char* text;
  };
  // The brace forms fill the fields by position: base, rows and columns first, and the fifth value
  // is the array length. A sampler has no rows or columns, so both are 0 and its text is the bare
  // type name.
  const Case cases[] = {
    {FX::Type::Scalar(FX::BaseType::Float), "float"},
    {FX::Type::Vector(FX::BaseType::Int, 2), "int2"},
    {FX::Type::Matrix(FX::BaseType::Float, 4, 4), "float4x4"},
    {FX::Type::Scalar(FX::BaseType::Min16Float), "min16float"},
    {FX::Type::Vector(FX::BaseType::Min16Uint, 3), "min16uint3"},
    {FX::Type{FX::BaseType::Bool, 1, 1, 0, 4}, "bool[4]"},
    {FX::Type{FX::BaseType::Sampler2D, 0, 0}, "sampler2D"},
  };
  for (const Case& c : cases)
    EXPECT_EQ(FX::TypeText(c.type), c.text);
}

} // namespace
