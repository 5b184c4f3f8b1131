// Effects and helpers shared by the front end's and the code generator's tests.
#pragma once

#include <string>

namespace FX::Test {

// The stage's rewrite of generated code for Vulkan: uniforms in descriptor set 0, textures in set 1.
inline std::string PlaceInSets(std::string code)
{
  // This has to match the generator's text character for character, including the order of the
  // qualifiers and binding 0. If it doesn't occur, the loop below does nothing and the uniform
  // block stays without a set.
  const std::string block = "layout(std140, column_major, binding = 0) uniform _Globals";
  // The replacement puts "set = 0, " in front of "binding", so the new text no longer matches the
  // pattern and resuming at p + 1 can't find the same block again. Searching on to the end handles
  // code that holds the block more than once, such as several stages joined in one string.
  for (size_t p = code.find(block); p != std::string::npos; p = code.find(block, p + 1))
    code.replace(p, block.size(), "layout(std140, column_major, set = 0, binding = 0) uniform _Globals");
  // Matches only layouts whose first qualifier is the binding. The uniform block begins with
  // "layout(std140", so it is left alone here whichever loop runs first. "layout(" is 7 characters
  // long, so the insertion at p + 7 turns "layout(binding = 3)" into "layout(set = 1, binding =
  // 3)". That no longer matches either, which lets the search move on. The number itself is kept,
  // and any declaration written in this form goes to set 1, whatever kind of object it declares.
  for (size_t p = code.find("layout(binding = "); p != std::string::npos; p = code.find("layout(binding = ", p + 1))
    code.insert(p + 7, "set = 1, ");
  // The parameter is taken by value, so the edits were made on this function's own string and the
  // caller's stays as it was. Running the result through again changes nothing, since neither
  // pattern is left in it. Code with neither pattern comes back as it went in, so a change in how
  // the generator spells its layouts shows up as absent sets and not as an error from here.
  return code;
}

// A vertex shader drawing the full-screen triangle from the vertex index, with uv 0..1 over the screen.
inline constexpr const char* FULLSCREEN_VS = R"(
void VS(in uint id : SV_VertexID, out float4 pos : SV_Position, out float2 uv : TEXCOORD) {
  uv = float2(id == 2 ? 2.0 : 0.0, id == 1 ? 2.0 : 0.0);
  pos = float4(uv * float2(2.0, -2.0) + float2(-1.0, 1.0), 0.0, 1.0);
}
)";

// Every statement, most expression forms, every object kind and namespaces.
inline constexpr const char* KITCHEN_SINK = R"(
struct Vertex { float4 pos : SV_Position; float2 uv : TEXCOORD0; };
uniform bool Flag; uniform uint Count = 2u; uniform min16int Small; uniform min16uint SmallU; uniform min16float Half;
uniform float3x3 Rot; uniform vector<float, 2> V2; uniform matrix<int, 2, 3> M23;
uniform float Curve[4] < string ui_label = "curve" " points"; > = { 0.0, 0.25, 0.5, 1.0 };
static const int Taps[] = { 1, 2, 3 };
static float4 Scratch;
texture1D Lut1 { Width = 256; Format = R8; };
texture Tex2 { Width = BUFFER_WIDTH; Height = BUFFER_HEIGHT; Format = RGBA16F; };
texture3D Vol { Width = 16; Height = 16; Depth = 16; };
texture IntTex { Width = 4; Height = 4; Format = R32I; };
sampler1D sLut { Texture = Lut1; };
sampler sTex { Texture = Tex2; };
sampler3D sVol { Texture = Vol; };
sampler2D<int4> sInt { Texture = IntTex; MagFilter = POINT; };
storage stTex { Texture = Tex2; MipLevel = 0; };
storage2D stTex2 { Texture = IntTex; };

namespace Util
{
  float Luma(float3 c) { return dot(c, float3(0.2126, 0.7152, 0.0722)); }
  namespace Inner { int Twice(int x) { return x * 2; } }
  float Use() { return Luma(1.0.xxx) + Inner::Twice(2); }
}

float Overload(float x) { return x; }
float Overload(int x) { return x * 2.0; }
void Split(in float4 v, out float2 a, inout float2 b) { a = v.xy; b += v.zw; }
float Declared(float x);
float Declared(float x) { return -x; }

void VS(in uint id : SV_VertexID, out float4 pos : SV_Position, out float2 uv : TEXCOORD0)
{
  uv.x = (id == 2) ? 2.0 : 0.0;
  uv.y = (id == 1) ? 2.0 : 0.0;
  pos = float4(uv * float2(2.0, -2.0) + float2(-1.0, 1.0), 0.0, 1.0);
}

float4 PS(Vertex input) : SV_Target0
{
  float4 color = tex2D(sTex, input.uv), other = 0;
  int i = 0, j = 1, k[2] = { 3, 4 };
  float3x3 m = Rot;
  float a = m._m00 + m._11 + m[1][2] + m[2].z;
  float2 pair = m._m01_m10;
  float3 v = color.rgb * 2 + 1;
  bool3 mask = v > 0.5;
  v = mask ? v : float3(0, 0, 0);
  float s = 0.5;
  v += s.xxx;
  color.bgr = v;
  Vertex copy = input;
  copy.uv.y++;
  --i;
  i <<= 1; j |= 3; j ^= i; i %= 3;
  a = (float)i + (float3)s + Util::Luma(v) + ::Overload(1) + Overload(1.5) + Declared(a);
  float2 lo, hi = 1;
  Split(color, lo, hi);
  if (a > 1) a = 1; else if (a < 0) { a = 0; } else a *= 0.5;
  [unroll] for (int n = 0; n < 4; n++) { if (n == 2) continue; a += Curve[n]; }
  [unroll(3)] for (;;) { break; }
  [loop] while (i < 10) { i++; if (i == 5) break; }
  do { j--; } while (j > 0);
  [forcecase] switch (i) { case 0: case 1: a = 0; break; default: a = 1; }
  switch (Count) { case 2: a += 1; }
  [flatten] if (Flag) discard;
  [branch] if (!Flag && Count > 1u) a = lerp(a, 1, 0.5);
  [fastopt] for (i = 0, j = 1; i < 2; i++, j++) a += j;
  a += k[1] + Taps[2] + length(pair) + tex1D(sLut, 0.5).r + tex3D(sVol, v).g + tex2Dfetch(sInt, int2(0, 0)).x;
  a += Half + Small + SmallU + V2.y + M23._m12 + frac(a) * saturate(a) + max(1, a) + abs(-2);
  a = mul(float3(1, 2, 3), m).x + clamp(a, 0.0, 1.0) + (a, s);
  Scratch = color;
  return float4(color.rgb * a, 1.0);
}

groupshared uint Counter;
void CS(uint3 id : SV_DispatchThreadID, uint index : SV_GroupIndex)
{
  if (index == 0) Counter = 0;
  barrier(); memoryBarrier(); groupMemoryBarrier();
  atomicAdd(Counter, 1u);
  tex2Dstore(stTex, int2(id.xy), float4(0, 0, 0, Counter));
}

void Targets(float4 pos : SV_Position, bool front : SV_IsFrontFace, float2 uv : TEXCOORD0,
             out float4 c0 : SV_Target0, out float4 c1 : SV_Target1)
{
  c0 = front ? tex2Dlod(sTex, float4(uv, 0, 0)) : pos;
  c1 = float4(ddx(uv), ddy(uv));
}

technique Sink < bool enabled = true; int toggle = 0x2E; >
{
  pass Draw { VertexShader = VS; PixelShader = PS; RenderTarget = Tex2; }
  pass Compute { ComputeShader = CS; DispatchSizeX = 8; DispatchSizeY = 8; }
  pass Both { VertexShader = VS; PixelShader = Targets; RenderTarget0 = Tex2; RenderTarget1 = Tex2; }
}
)";

} // namespace FX::Test
