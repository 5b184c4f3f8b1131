// The phosphor stripes of an aperture-grille tube: output columns take turns at red, green and
// blue, the other two colours dimmed to "Mask Darkness"; "Brightness" makes up for the light lost.
/*
[configuration]

[OptionRangeFloat]
GUIName = Mask Darkness
OptionName = MaskDark
MinValue = 0.0
MaxValue = 1.0
StepAmount = 0.05
DefaultValue = 0.5

[OptionRangeFloat]
GUIName = Brightness
OptionName = MaskBrightness
MinValue = 1.0
MaxValue = 2.0
StepAmount = 0.05
DefaultValue = 1.0

[/configuration]
*/

void main()
{
  float column = mod(floor(GetCoordinates().x * GetWindowSize().x), 3.0);
  float3 mask = float3(GetOption(MaskDark));
  if (column < 1.0)
    mask.r = 1.0;
  else if (column < 2.0)
    mask.g = 1.0;
  else
    mask.b = 1.0;
  float4 color = Sample();
  SetOutput(float4(min(color.rgb * mask * GetOption(MaskBrightness), float3(1.0)), color.a));
}
