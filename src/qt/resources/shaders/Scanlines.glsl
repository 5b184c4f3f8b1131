// Dark lines across the picture, as a low-resolution monitor draws it: every other band of
// "Line Height" output rows is dimmed by "Scanline Strength".
/*
[configuration]

[OptionRangeFloat]
GUIName = Scanline Strength
OptionName = Strength
MinValue = 0.0
MaxValue = 1.0
StepAmount = 0.05
DefaultValue = 0.5

[OptionRangeInteger]
GUIName = Line Height
OptionName = LineHeight
MinValue = 1
MaxValue = 8
StepAmount = 1
DefaultValue = 1

[/configuration]
*/

void main()
{
  // The output row from the top, the same on every graphics API.
  float row = floor(GetCoordinates().y * GetWindowSize().y);
  float band = floor(row / float(max(GetOption(LineHeight), 1)));
  float4 color = Sample();
  float dim = (mod(band, 2.0) >= 1.0) ? GetOption(Strength) : 0.0;
  SetOutput(float4(color.rgb * (1.0 - dim), color.a));
}
