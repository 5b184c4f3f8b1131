// Sharpens edges: each pixel moves away from the mean of its four neighbours by "Sharpness".
/*
[configuration]

[OptionRangeFloat]
GUIName = Sharpness
OptionName = Sharpness
MinValue = 0.0
MaxValue = 2.0
StepAmount = 0.05
DefaultValue = 0.5

[/configuration]
*/

void main()
{
  float4 center = Sample();
  float3 around = SampleOffset(int2(-1, 0)).rgb + SampleOffset(int2(1, 0)).rgb + SampleOffset(int2(0, -1)).rgb +
                  SampleOffset(int2(0, 1)).rgb;
  float3 sharpened = center.rgb + GetOption(Sharpness) * (4.0 * center.rgb - around);
  SetOutput(float4(clamp(sharpened, 0.0, 1.0), center.a));
}
