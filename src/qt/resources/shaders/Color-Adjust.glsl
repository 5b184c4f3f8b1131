// Brightness, contrast and saturation of the picture; the defaults leave it as it is.
/*
[configuration]

[OptionRangeFloat]
GUIName = Brightness
OptionName = Brightness
MinValue = -0.5
MaxValue = 0.5
StepAmount = 0.01
DefaultValue = 0.0

[OptionRangeFloat]
GUIName = Contrast
OptionName = Contrast
MinValue = 0.5
MaxValue = 2.0
StepAmount = 0.05
DefaultValue = 1.0

[OptionRangeFloat]
GUIName = Saturation
OptionName = Saturation
MinValue = 0.0
MaxValue = 2.0
StepAmount = 0.05
DefaultValue = 1.0

[/configuration]
*/

void main()
{
  float4 color = Sample();
  float3 rgb = (color.rgb - 0.5) * GetOption(Contrast) + 0.5 + GetOption(Brightness);
  float luma = dot(rgb, float3(0.299, 0.587, 0.114));
  rgb = mix(float3(luma), rgb, GetOption(Saturation));
  SetOutput(float4(clamp(rgb, 0.0, 1.0), color.a));
}
