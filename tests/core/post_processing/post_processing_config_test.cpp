// Option values, the stored chain layout and its editing, the shader catalogue and the name lookup.
#include "core/post_processing/post_processing_test_folders.h"
#include "support/log_recorder.h"
#include "support/temp_dir.h"

#include "core/post_processing/post_processing.h"
#include "core/post_processing/post_processing_shader.h"

#include "common/error.h"
#include "common/file_system.h"
#include "common/ini_settings_interface.h"
#include "common/memory_settings_interface.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace {

using PostProcessing::ShaderOption;
using PostProcessingTests::FloatOptionBlock;
using PostProcessingTests::ShaderFolders;

TEST(PostProcessingOptionTest, ComponentParsersReadPrefixesAndCountEmptyComponents)
{
  struct FloatCase
  {
    const char* text;
    u32 count;
    float values[4];
  };
  // An empty component still counts and reads as 0, so "1,,2" gives three, but blank text gives
  // none. A fifth component is ignored. Text that does not parse counts as one zero: letters, a
  // leading plus, or 1e40, which is beyond the range of a float. "0.25x" keeps its numeric prefix.
  const FloatCase float_cases[] = {
    {"1.5, 2", 2, {1.5f, 2.0f, 0.0f, 0.0f}},
    {"1,,2", 3, {1.0f, 0.0f, 2.0f, 0.0f}},
    {"", 0, {}},
    {"  \t ", 0, {}},
    {"1,2,3,4,5", 4, {1.0f, 2.0f, 3.0f, 4.0f}},
    {"1e3", 1, {1000.0f}},
    {"abc", 1, {0.0f}},
    {"+3", 1, {0.0f}},
    {"1e40", 1, {0.0f}},
    {"0.25x, 7", 2, {0.25f, 7.0f}},
  };
  for (const FloatCase& c : float_cases)
  {
    ShaderOption::ValueVector v;
    // Junk first, so the zeros expected past the returned count must have been written by the
    // parser and not left over from a fresh vector.
    std::fill(std::begin(v.int_value), std::end(v.int_value), 0x7F7F7F7F);
    EXPECT_EQ(ShaderOption::ParseFloatComponents(c.text, &v), c.count) << c.text;
    for (u32 i = 0; i < 4; i++)
      EXPECT_EQ(v.float_value[i], c.values[i]) << c.text << " component " << i;
  }

  struct IntCase
  {
    const char* text;
    u32 count;
    s32 values[4];
  };
  // The rules match the float parser's. 2147483648 is one past the largest s32 and becomes 0, not
  // the nearest limit, while -2147483648 just fits. Spaces around a component are skipped.
  const IntCase int_cases[] = {
    {"-7", 1, {-7}},
    {"+3", 1, {0}},
    {"x", 1, {0}},
    {"2147483648", 1, {0}},
    {"12abc", 1, {12}},
    {"-2147483648", 1, {std::numeric_limits<s32>::min()}},
    {"1,,2", 3, {1, 0, 2}},
    {" 4, 5 ,6", 3, {4, 5, 6}},
    {"1,2,3,4,5", 4, {1, 2, 3, 4}},
    {"", 0, {}},
  };
  for (const IntCase& c : int_cases)
  {
    ShaderOption::ValueVector v;
    // Junk again: "-7" must leave -7, 0, 0, 0 and no 99.
    std::fill(std::begin(v.int_value), std::end(v.int_value), 99);
    EXPECT_EQ(ShaderOption::ParseIntComponents(c.text, &v), c.count) << c.text;
    for (u32 i = 0; i < 4; i++)
      EXPECT_EQ(v.int_value[i], c.values[i]) << c.text << " component " << i;
  }
}

TEST(PostProcessingOptionTest, StoredTextIsShortestAndReadsBack)
{
  ShaderOption::ValueVector v = {};
  v.float_value[0] = 0.5f;
  v.float_value[1] = 1.0f;
  v.float_value[2] = 2.0f;
  // Whole numbers are written without a decimal point, and components are joined by a comma
  // without a space.
  EXPECT_EQ(ShaderOption::ValueToString(ShaderOption::Type::Float, 3, v), "0.5,1,2");

  v.float_value[0] = 0.1f;
  const std::string text = ShaderOption::ValueToString(ShaderOption::Type::Float, 1, v);
  // 0.1f is not exactly 0.1; the stored text is the shortest one that reads back as the same
  // float, which the exact comparison below confirms.
  EXPECT_EQ(text, "0.1");
  ShaderOption::ValueVector back;
  ShaderOption::ParseFloatComponents(text, &back);
  EXPECT_EQ(back.float_value[0], 0.1f);

  ShaderOption::ValueVector ints = {};
  ints.int_value[0] = -3;
  ints.int_value[1] = 40;
  EXPECT_EQ(ShaderOption::ValueToString(ShaderOption::Type::Int, 2, ints), "-3,40");
  ints.int_value[0] = 1;
  // Bool options keep their value in int_value and are stored as words, not as 1 and 0.
  EXPECT_EQ(ShaderOption::ValueToString(ShaderOption::Type::Bool, 1, ints), "true");
  ints.int_value[0] = 0;
  EXPECT_EQ(ShaderOption::ValueToString(ShaderOption::Type::Bool, 1, ints), "false");
  // No components give an empty text with no stray comma.
  EXPECT_EQ(ShaderOption::ValueToString(ShaderOption::Type::Int, 0, ints), "");
}

// A stage that only has options and counts the change notifications.
class CountingStage final : public PostProcessing::Shader
{
public:
  // The options are handed over directly, so no shader source has to be parsed.
  explicit CountingStage(std::vector<ShaderOption> options) { m_options = std::move(options); }

  // The drawing methods are stubs that report success, so LoadOptions can be tested without a GPU
  // device.
  bool IsUsable() const override { return true; }
  bool UsesDepthBuffer() const override { return false; }
  bool ResizeOutput(GPUTexture::Format, u32, u32) override { return true; }
  bool CompilePipeline(GPUTexture::Format, u32, u32, ProgressCallback*, Error*) override { return true; }
  bool Apply(GPUTexture*, GPUTexture*, GPUTexture*, const GPUDisplayRect&, s32, s32, s32, s32, u32, u32) override
  {
    return true;
  }
  // Names are kept in call order, so a test can check which options were reported and in what
  // sequence.
  void NotifyOptionChanged(const ShaderOption& option) override { changed.push_back(option.name); }

  std::vector<std::string> changed;
};

// Fills default_value only. The current value stays as constructed, so the first LoadOptions
// reports each option whose loaded value differs from that.
ShaderOption MakeOption(const char* name, ShaderOption::Type type, u32 size, std::initializer_list<float> defaults)
{
  ShaderOption option;
  option.name = name;
  option.type = type;
  option.vector_size = size;
  u32 i = 0;
  // Defaults are given as floats for all types and converted to whole numbers for Int and Bool.
  // The index is not checked, so pass no more than the four components a value holds.
  for (const float d : defaults)
  {
    if (type == ShaderOption::Type::Float)
      option.default_value.float_value[i++] = d;
    else
      option.default_value.int_value[i++] = static_cast<s32>(d);
  }
  return option;
}

TEST(PostProcessingOptionTest, LoadOptionsTakesDefaultsWarnsOnShortListsAndNotifiesOnlyChanges)
{
  // GAIN, ENABLE and OFF get no stored key and fall back to their defaults. OFFSET and TINT get
  // stored lists that are too short.
  CountingStage stage({MakeOption("GAIN", ShaderOption::Type::Float, 1, {0.5f}),
                       MakeOption("OFFSET", ShaderOption::Type::Int, 2, {3, 4}),
                       MakeOption("ENABLE", ShaderOption::Type::Bool, 1, {1}),
                       MakeOption("OFF", ShaderOption::Type::Bool, 1, {0}),
                       MakeOption("TINT", ShaderOption::Type::Float, 3, {1, 1, 1})});
  MemorySettingsInterface si;
  si.SetStringValue("PostProcessing/Stage1", "OFFSET", "9");
  // A key that is present but blank is not the same as a missing one: it counts as zero
  // components, so TINT becomes zeros instead of its default ones.
  si.SetStringValue("PostProcessing/Stage1", "TINT", " ");

  TestSupport::LogRecorder log;
  stage.LoadOptions(si, "PostProcessing/Stage1");
  const std::vector<ShaderOption>& options = stage.GetOptions();
  EXPECT_EQ(options[0].value.float_value[0], 0.5f);
  EXPECT_EQ(options[1].value.int_value[0], 9);
  // The missing second component reads as 0, not as its default of 4: a stored list replaces the
  // whole value.
  EXPECT_EQ(options[1].value.int_value[1], 0);
  EXPECT_EQ(options[2].value.int_value[0], 1);
  EXPECT_EQ(options[3].value.int_value[0], 0);
  EXPECT_EQ(options[4].value.float_value[0], 0.0f);
  EXPECT_TRUE(log.Contains("Only got 1 of 2 elements for 'OFFSET' in config section PostProcessing/Stage1."));
  EXPECT_TRUE(log.Contains("Only got 0 of 3 elements for 'TINT' in config section PostProcessing/Stage1."));
  // OFF keeps its current (default) value and TINT's parsed zeros equal its initial value.
  EXPECT_EQ(stage.changed, (std::vector<std::string>{"GAIN", "OFFSET", "ENABLE"}));

  // The second load sees the same settings. Values are compared with the current ones, not with
  // the defaults, so OFFSET stays silent although 9 differs from its default of 3.
  stage.changed.clear();
  stage.LoadOptions(si, "PostProcessing/Stage1");
  EXPECT_TRUE(stage.changed.empty());

  si.SetBoolValue("PostProcessing/Stage1", "ENABLE", false);
  stage.LoadOptions(si, "PostProcessing/Stage1");
  // Only the edited option is reported, although all five are read again.
  EXPECT_EQ(stage.changed, (std::vector<std::string>{"ENABLE"}));
  EXPECT_EQ(stage.GetOptions()[2].value.int_value[0], 0);
}

class PostProcessingConfigTest : public ::testing::Test
{
protected:
  // A member, so that the shader folders last for the whole test, including the files written
  // through the static helpers.
  ShaderFolders m_folders;
  MemorySettingsInterface m_si;

  // Returns a marker for an absent key, so a test can tell it from a key stored with an empty
  // value.
  std::string Get(const char* section, const char* key)
  {
    std::string value;
    return m_si.GetStringValue(section, key, &value) ? value : std::string("<missing>");
  }
};

TEST_F(PostProcessingConfigTest, CatalogueListsGLSLFirstHidesDuplicatesAndSortsWithoutCase)
{
  // The files cover subfolders, one name in both folders and in both formats, names that differ
  // only in case, a dot inside a name and a backslash in a file name.
  ShaderFolders::WriteUser("crt/lottes.glsl", "void main() {}");
  ShaderFolders::WriteResource("foo.glsl", "void main() {}");
  ShaderFolders::WriteUser("foo.glsl", "void main() {}");
  ShaderFolders::WriteUser("reshade/Shaders/foo.fx", "technique T {}");
  ShaderFolders::WriteUser("reshade/Shaders/Bloom.fx", "technique T {}");
  ShaderFolders::WriteResource("reshade/Shaders/bloom.fx", "technique T {}");
  ShaderFolders::WriteResource("a.b.glsl", "void main() {}");
  ShaderFolders::WriteResource("Zeta.glsl", "void main() {}");
  ShaderFolders::WriteResource("back\\slash.glsl", "void main() {}");

  // Each pair is the text to show and the name to load. Three foo files make one GLSL entry. Bloom
  // and bloom both stay, because duplicates are matched with case even though sorting ignores it.
  // Only the last extension is cut, so a.b.glsl is listed as a.b.
  const std::vector<std::pair<std::string, std::string>> expected = {
    {"a.b [GLSL]", "a.b"},
    {"back\\slash [GLSL]", "back\\slash"},
    {"Bloom [ReShade]", "Bloom"},
    {"bloom [ReShade]", "bloom"},
    {"crt/lottes [GLSL]", "crt/lottes"},
    {"foo [GLSL]", "foo"},
    {"Zeta [GLSL]", "Zeta"},
  };
  EXPECT_EQ(PostProcessing::GetShaderList(), expected);
}

TEST_F(PostProcessingConfigTest, LookupPrefersTheUserFileAndRefusesNamesOutsideTheFolders)
{
  ShaderFolders::WriteResource("only_resource.glsl", "// resource\nvoid main() {}");
  ShaderFolders::WriteResource("both.glsl", "// resource\n");
  // Only the user file declares an option, so finding USER below proves which of the two files was
  // read.
  ShaderFolders::WriteUser("both.glsl", FloatOptionBlock("USER", "1.0"));
  ShaderFolders::WriteUser("empty.glsl", "");
  ShaderFolders::WriteResource("empty.glsl", "// resource fallback\n");

  // The error pointer may be null when the caller does not need the reason.
  std::unique_ptr<PostProcessing::Shader> shader = PostProcessing::TryLoadingShader("both", false, nullptr);
  ASSERT_TRUE(shader);
  EXPECT_EQ(shader->GetName(), "both");
  ASSERT_EQ(shader->GetOptions().size(), 1u);
  EXPECT_EQ(shader->GetOptions()[0].name, "USER");

  shader = PostProcessing::TryLoadingShader("only_resource", false, nullptr);
  ASSERT_TRUE(shader);
  EXPECT_TRUE(shader->IsUsable());
  // An empty user file falls through to the resource.
  EXPECT_TRUE(PostProcessing::TryLoadingShader("empty", false, nullptr));

  // A file outside the shader folders that a crafted name would reach.
  ShaderFolders::WriteUser("../outside.glsl", "void main() {}");
  // Each name breaks the rules in its own way: a leading parent step, an absolute path, an empty
  // component in the middle, parent steps after a folder, no name at all and an empty last
  // component.
  for (const char* name : {"../outside", "/etc/x", "a//b", "crt/../../outside", "", "a/"})
  {
    TestSupport::LogRecorder log;
    Error error;
    EXPECT_FALSE(PostProcessing::TryLoadingShader(name, false, &error)) << name;
    // The wording differs from that for a missing file, which shows that the name was refused
    // before any lookup.
    EXPECT_EQ(error.GetDescription(), "Invalid shader name.") << name;
    EXPECT_TRUE(log.Contains(fmt::format("Failed to load shader '{}'", name))) << name;
  }

  TestSupport::LogRecorder log;
  Error error;
  // A well-formed name without a file gets its own reason, and the failure is logged in the same
  // way.
  EXPECT_FALSE(PostProcessing::TryLoadingShader("missing", false, &error));
  EXPECT_TRUE(log.Contains("Failed to load shader 'missing'"));
  EXPECT_EQ(error.GetDescription(), "No shader 'missing' in the shaders folders.");
}

TEST_F(PostProcessingConfigTest, CatalogueNamesAlwaysLoad)
{
  ShaderFolders::WriteUser("crt/lottes.glsl", "void main() {}");
  ShaderFolders::WriteResource("deep/er/a.b.glsl", "void main() {}");
  // The catalogue builds names from files and the loader builds files from names; the nested
  // folder and the inner dot are where the two could disagree.
  for (const auto& [display, name] : PostProcessing::GetShaderList())
    EXPECT_TRUE(PostProcessing::TryLoadingShader(name, true, nullptr)) << display;
}

TEST_F(PostProcessingConfigTest, EditingOperationsKeepTheStageSectionsInOrder)
{
  using namespace PostProcessing::Config;
  // Only this shader has an option, so its GAIN key shows where the stage's settings end up after
  // each edit.
  ShaderFolders::WriteUser("one.glsl", FloatOptionBlock("GAIN", "0.5"));
  ShaderFolders::WriteUser("two.glsl", "void main() {}");
  ShaderFolders::WriteUser("three.glsl", "void main() {}");

  // Indices count from zero and section names from one.
  EXPECT_EQ(GetStageConfigSection("PostProcessing", 0).view(), "PostProcessing/Stage1");
  EXPECT_EQ(GetStageConfigSection("InternalPostProcessing", 2).view(), "InternalPostProcessing/Stage3");

  Error error;
  // The shader is checked before anything is written, so a failed add leaves no count and no
  // half-made section.
  EXPECT_FALSE(AddStage(m_si, "PostProcessing", "nope", &error));
  EXPECT_TRUE(m_si.IsEmpty());

  ASSERT_TRUE(AddStage(m_si, "PostProcessing", "one", &error));
  EXPECT_EQ(Get("PostProcessing", "StageCount"), "1");
  EXPECT_EQ(Get("PostProcessing/Stage1", "ShaderName"), "one");
  ASSERT_TRUE(AddStage(m_si, "PostProcessing", "two", &error));
  ASSERT_TRUE(AddStage(m_si, "PostProcessing", "three", &error));

  std::vector<PostProcessing::ShaderOption> options = GetStageOptions(m_si, "PostProcessing", 0);
  ASSERT_EQ(options.size(), 1u);
  // Differs from the shader's default of 0.5, so reading 0.25 back below proves that the stored
  // value was used.
  options[0].value.float_value[0] = 0.25f;
  SetStageOption(m_si, "PostProcessing", 0, options[0]);
  EXPECT_EQ(Get("PostProcessing/Stage1", "GAIN"), "0.25");
  EXPECT_EQ(GetStageOptions(m_si, "PostProcessing", 0)[0].value.float_value[0], 0.25f);
  // An index past the last stage gives an empty list.
  EXPECT_TRUE(GetStageOptions(m_si, "PostProcessing", 5).empty());

  // Swapping carries the option keys with their stage.
  SwapStages(m_si, "PostProcessing", 0, 2);
  EXPECT_EQ(Get("PostProcessing/Stage1", "ShaderName"), "three");
  // Three never had a GAIN. The swap has to remove keys the incoming stage lacks, not just
  // overwrite the ones it has, or three would inherit one's value.
  EXPECT_EQ(Get("PostProcessing/Stage1", "GAIN"), "<missing>");
  EXPECT_EQ(Get("PostProcessing/Stage3", "ShaderName"), "one");
  EXPECT_EQ(Get("PostProcessing/Stage3", "GAIN"), "0.25");

  // Out-of-range moves do nothing.
  MoveStageUp(m_si, "PostProcessing", 0);
  // Index 2 is the last of the three stages, and index 3 on the next call is already past the end.
  MoveStageDown(m_si, "PostProcessing", 2);
  MoveStageUp(m_si, "PostProcessing", 3);
  EXPECT_EQ(Get("PostProcessing/Stage1", "ShaderName"), "three");
  EXPECT_EQ(Get("PostProcessing/Stage3", "ShaderName"), "one");
  // The order was three, two, one and becomes three, one, two. Moving the first stage down then
  // gives one, three, two.
  MoveStageUp(m_si, "PostProcessing", 2);
  EXPECT_EQ(Get("PostProcessing/Stage2", "ShaderName"), "one");
  EXPECT_EQ(Get("PostProcessing/Stage2", "GAIN"), "0.25");
  MoveStageDown(m_si, "PostProcessing", 0);
  EXPECT_EQ(Get("PostProcessing/Stage1", "ShaderName"), "one");
  EXPECT_EQ(Get("PostProcessing/Stage2", "ShaderName"), "three");
  EXPECT_EQ(Get("PostProcessing/Stage3", "ShaderName"), "two");

  // Index 3 equals the count and names no stage, so nothing is removed.
  RemoveStage(m_si, "PostProcessing", 3);
  EXPECT_EQ(Get("PostProcessing", "StageCount"), "3");
  // Removing the first stage moves the later ones down a section, giving three, two. The old last
  // section has to be emptied and the count lowered, or two would be stored twice.
  RemoveStage(m_si, "PostProcessing", 0);
  EXPECT_EQ(Get("PostProcessing", "StageCount"), "2");
  EXPECT_EQ(Get("PostProcessing/Stage1", "ShaderName"), "three");
  EXPECT_EQ(Get("PostProcessing/Stage2", "ShaderName"), "two");
  EXPECT_TRUE(m_si.GetKeyValueList("PostProcessing/Stage3").empty());
  // The removed stage's option must not stay behind for the stage that took its section.
  EXPECT_EQ(Get("PostProcessing/Stage1", "GAIN"), "<missing>");

  PostProcessing::ShaderOption flag;
  flag.name = "FLAG";
  flag.type = PostProcessing::ShaderOption::Type::Bool;
  flag.vector_size = 1;
  flag.value.int_value[0] = 1;
  // The shader at this index declares no options. The value is written by the option's name and
  // type alone, here as a word because the type is Bool.
  SetStageOption(m_si, "PostProcessing", 1, flag);
  EXPECT_EQ(Get("PostProcessing/Stage2", "FLAG"), "true");
}

TEST_F(PostProcessingConfigTest, RemovedAndClearedStagesLeaveNoSectionInTheFile)
{
  using namespace PostProcessing::Config;
  ShaderFolders::WriteUser("one.glsl", FloatOptionBlock("GAIN", "0.5"));
  TestSupport::TempDir dir;
  INISettingsInterface ini(dir.File("settings.ini"));
  Error error;
  // The same shader may be added more than once; each stage has its own section.
  for (int i = 0; i < 3; i++)
    ASSERT_TRUE(AddStage(ini, "PostProcessing", "one", &error)) << error.GetDescription();
  // Saves and returns what is actually in the file. A failed read gives an empty text, on which
  // the checks that expect a section or a count fail.
  const auto saved = [&]() {
    EXPECT_TRUE(ini.Save(&error)) << error.GetDescription();
    return FileSystem::ReadFileToString(ini.GetPath().c_str(), nullptr).value_or("");
  };

  RemoveStage(ini, "PostProcessing", 1);
  std::string text = saved();
  EXPECT_NE(text.find("[PostProcessing/Stage2]"), std::string::npos) << text;
  // After removing one of three, the header of the emptied last section must be gone from the file
  // too, not only its keys.
  EXPECT_EQ(text.find("[PostProcessing/Stage3]"), std::string::npos) << text;

  ClearStages(ini, "PostProcessing");
  text = saved();
  // The search text stops before the number, so it matches a stage section of any index.
  EXPECT_EQ(text.find("[PostProcessing/Stage"), std::string::npos) << text;
  // Clearing keeps the count and writes it as 0 instead of deleting the key.
  EXPECT_NE(text.find("StageCount = 0"), std::string::npos) << text;
}

// A count far beyond the stage sections: the edits go by the stages the file holds, and mend the count.
TEST_F(PostProcessingConfigTest, EditsOfADamagedCountGoByTheStagesThatExist)
{
  using namespace PostProcessing::Config;
  ShaderFolders::WriteUser("one.glsl", "void main() {}");
  // Builds the same damage before each scenario: the largest u32 as the count, two named stages,
  // and a third section with an option but no shader name, which is therefore no stage. No file
  // exists for "two", so these edits must go by the stored names.
  const auto damaged = [&] {
    m_si.Clear();
    m_si.SetStringValue("PostProcessing", "StageCount", "4294967295");
    m_si.SetStringValue("PostProcessing/Stage1", "ShaderName", "one");
    m_si.SetStringValue("PostProcessing/Stage2", "ShaderName", "two");
    m_si.SetStringValue("PostProcessing/Stage3", "GAIN", "2");
  };

  damaged();
  // Counting ends at the first section without a name: Stage3 has none, so there are 2 stages.
  EXPECT_EQ(GetStageCount(m_si, "PostProcessing"), 2u);
  // Index 1 is the last real stage, so it stays put. Had the stored count been believed, two would
  // have traded places with the nameless third section.
  MoveStageDown(m_si, "PostProcessing", 1);
  EXPECT_EQ(Get("PostProcessing/Stage2", "ShaderName"), "two");
  EXPECT_EQ(Get("PostProcessing/Stage3", "ShaderName"), "<missing>");
  // Two moves into Stage1, its old section is emptied, and the count written back is 1, not
  // 4294967294.
  RemoveStage(m_si, "PostProcessing", 0);
  EXPECT_EQ(Get("PostProcessing", "StageCount"), "1");
  EXPECT_EQ(Get("PostProcessing/Stage1", "ShaderName"), "two");
  EXPECT_TRUE(m_si.GetKeyValueList("PostProcessing/Stage2").empty());

  damaged();
  Error error;
  // The new stage goes right after the last named one, into Stage3, and the count becomes 3.
  ASSERT_TRUE(AddStage(m_si, "PostProcessing", "one", &error));
  EXPECT_EQ(Get("PostProcessing", "StageCount"), "3");
  EXPECT_EQ(Get("PostProcessing/Stage3", "ShaderName"), "one");

  damaged();
  ClearStages(m_si, "PostProcessing");
  EXPECT_EQ(Get("PostProcessing", "StageCount"), "0");
  // Stage3 is checked as well: clearing also removes the leftover section, although it was not
  // counted as a stage.
  for (const char* section : {"PostProcessing/Stage1", "PostProcessing/Stage2", "PostProcessing/Stage3"})
    EXPECT_TRUE(m_si.GetKeyValueList(section).empty()) << section;
}

} // namespace
