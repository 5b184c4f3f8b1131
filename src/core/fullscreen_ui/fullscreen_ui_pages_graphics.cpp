// The Graphics and Post-Processing pages of the fullscreen settings window.
#include "core/fullscreen_ui/fullscreen_ui_private.h"
#include "core/fullscreen_ui/fullscreen_ui_settings.h"
#include "core/host.h"
#include "core/post_processing/post_processing.h"
#include "core/settings.h"
#include "core/system.h"

#include "util/imgui_fullscreen.h"
#include "util/imgui_icons.h"
#include "util/imgui_manager.h"

#include "common/error.h"
#include "common/settings_interface.h"
#include "common/small_string.h"

#include <fmt/format.h>
#include <imgui.h>
#include <imgui_internal.h>
#include <strings.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <iterator>
#include <optional>
#include <string>
#include <utility>
#include <vector>

using FullscreenUI::Internal::s_state;

namespace FullscreenUI {

namespace {

// These icons are spelled as the UTF-8 bytes of private-use code points, so they can be joined
// with other text by fmt::format or IconText like any string.
constexpr const char ICON_DISPLAY[] = "\xEF\x89\xAC";      // U+F26C
constexpr const char ICON_ADD[] = "\xEF\x81\xA7";          // U+F067
constexpr const char ICON_MOVE_UP[] = "\xEF\x81\xA2";      // U+F062
constexpr const char ICON_MOVE_DOWN[] = "\xEF\x81\xA3";    // U+F063
constexpr const char ICON_OPTION_BOOL[] = "\xEF\x82\x85";  // U+F085
constexpr const char ICON_OPTION_VALUE[] = "\xEF\x95\x88"; // U+F548

// Shared by the device dialogs and ShowPageToast, so that all messages of these two pages stay
// equally long.
constexpr float TOAST_DURATION = 10.0f;

const char* Tr(const char* text)
{
  // The lookup's texts end in a NUL.
  return Translate(text).data();
}

// --- Graphics -------------------------------------------------------------------------------------

// A string key of the edited interface as a choice row shows it: globally an absent key is the empty
// text; in a game's file it is unresolved (the global value applies).
struct StoredText
{
  // False means that a game's file lacks the key. It is a state of its own, apart from an empty
  // value, which is a real choice such as "Default".
  bool resolved = false;
  // Empty while unresolved, so `resolved` has to be tested before this is taken for a choice.
  SmallString value;
};

StoredText ReadStoredText(SettingsInterface* si, bool game_settings, const char* section, const char* key)
{
  StoredText text;
  // The read stands first so that it is carried out in both cases; with the operands swapped, a
  // global page would skip it and show an empty value. An absent key gives resolved and empty
  // globally, but unresolved for a game, while a game's stored empty text is resolved.
  text.resolved = si->GetSmallStringValue(section, key, &text.value) || !game_settings;
  return text;
}

// The effective values of a key, for the page's conditions: the game's own value when it has one,
// else the base layer's, else the default.
bool GetEffectiveBool(SettingsInterface* si, const char* section, const char* key, bool default_value)
{
  // Has no value until a GetBoolValue call below returns true, and is not read before that.
  bool value;
  if (IsEditingGameSettings(si) && si->GetBoolValue(section, key, &value))
    return value;
  const SettingsInterface* base = Host::Internal::GetBaseSettingsLayer();
  // A missing base layer is treated like an absent key.
  return (base && base->GetBoolValue(section, key, &value)) ? value : default_value;
}

u32 GetEffectiveUInt(SettingsInterface* si, const char* section, const char* key, u32 default_value)
{
  // A value the settings record does not take counts as absent, as the record counts it.
  u32 value;
  // Both tests have to pass for the game's value to win. If the game holds a number that the
  // settings do not take and the base layer holds 4, the result is 4, as if the game had no value.
  if (IsEditingGameSettings(si) && si->GetUIntValue(section, key, &value) &&
      Settings::IsStoredValueTaken(*si, section, key))
  {
    return value;
  }
  const SettingsInterface* base = Host::Internal::GetBaseSettingsLayer();
  // The base layer's value goes through the same check, so a rejected number there ends in the
  // default.
  return (base && base->GetUIntValue(section, key, &value) && Settings::IsStoredValueTaken(*base, section, key)) ?
           value :
           default_value;
}

// What the rows' conditions read, once per frame before the first row: a row changed in this frame
// affects the others from the next one on.
struct GraphicsPageValues
{
  // Whether the page edits a game's file. The text rows need it to tell an absent key from an
  // empty one and to offer the global setting.
  bool game_settings = false;
  // The effective scale; 0 stands for the automatic, window-sized one.
  u32 resolution_scale = 1;
  // The renderer that would run, which can differ from the name in the file.
  GPURenderer renderer = GPURenderer::Automatic;
  // True for each renderer but the software one; it decides which groups of rows are drawn at all.
  bool hardware = true;
  // This and the next three stay false under the software renderer, whatever the file holds,
  // because they are not read then.
  bool true_color = false;
  bool pgxp = false;
  // Implies pgxp, so testing this one is enough to know that both are on.
  bool texture_correction = false;
  bool box_downsampling = false;
  // The edited interface's own text and not the effective one, as the row has to show when a game
  // leaves the adapter to the global setting.
  StoredText adapter;
};

// Collects the values once, under the lock that the page is drawn with. The defaults given here
// have to match those of the rows that edit the same keys, or a condition would disagree with the
// row shown.
GraphicsPageValues GetGraphicsPageValues(SettingsInterface* si, bool game_settings)
{
  GraphicsPageValues v;
  v.game_settings = game_settings;
  v.resolution_scale = GetEffectiveUInt(si, "GPU", "ResolutionScale", 1);
  // Two steps: a name that does not parse becomes Automatic, then the result is replaced by the
  // renderer that runs in its place. The page's rows thus fit what would really be used.
  v.renderer = System::GetRendererThatRuns(
    Settings::ParseRendererName(GetEffectiveStringSetting(si, "GPU", "Renderer", "Automatic").c_str())
      .value_or(GPURenderer::Automatic));
  v.hardware = (v.renderer != GPURenderer::Software);
  // The software renderer has none of the rows that these values control, so the lookups are
  // skipped.
  if (v.hardware)
  {
    v.true_color = GetEffectiveBool(si, "GPU", "TrueColor", false);
    v.pgxp = GetEffectiveBool(si, "GPU", "PGXPEnable", false);
    // The default true is that of the "Perspective Correct Textures" row, so with PGXP on and the
    // key absent this is true.
    v.texture_correction = v.pgxp && GetEffectiveBool(si, "GPU", "PGXPTextureCorrection", true);
    // Compares the name without regard to case, so "box" counts as well. Another name, known or
    // not, gives false.
    v.box_downsampling =
      (strcasecmp(GetEffectiveStringSetting(si, "GPU", "DownsampleMode", "Disabled").c_str(), "Box") == 0);
  }
  // Read for the software renderer too, since the adapter and fullscreen rows are drawn for each
  // renderer.
  v.adapter = ReadStoredText(si, game_settings, "GPU", "Adapter");
  return v;
}

// A device row whose key holds a free text: the empty text (`empty_title`) or one of `options`; in a
// game's file "Use Global Setting" comes first and deletes the key. Every pick shows `picked_message`,
// also when it picks the value already stored.
void OpenTextChoiceDialog(const char* title, const char* key, const StoredText& stored, bool game_settings,
                          const char* empty_title, const std::vector<std::string>& options,
                          const char* picked_message)
{
  // Builds the entries in a fixed order, on which the callback's index arithmetic depends: the
  // global setting (for a game), the empty choice, then the options.
  ImGuiFullscreen::ChoiceDialogOptions choices;
  choices.reserve(options.size() + 2);
  // Marked when the game has no value of its own. The two entries that follow test `resolved`, so
  // they are not marked at the same time as this one.
  if (game_settings)
    choices.emplace_back(GetUseGlobalSettingText(), !stored.resolved);
  choices.emplace_back(Tr(empty_title), stored.resolved && stored.value.empty());
  // Options are shown as they are, untranslated, because the text of the picked entry is what gets
  // stored. A stored text that is not among them, such as the name of an adapter since removed,
  // leaves no entry marked.
  for (const std::string& option : options)
    choices.emplace_back(option, stored.resolved && stored.value.view() == option);

  // The callback keeps `key` and `picked_message` as bare pointers, so callers have to pass
  // strings that outlive the dialog, such as literals. The title is formatted here and need not.
  ImGuiFullscreen::OpenChoiceDialog(
    fmt::format("{} {}", ICON_DISPLAY, Translate(title)), false, std::move(choices),
    [game_settings, key, picked_message](int index, const std::string& text, bool) {
      // A cancelled dialog closes itself.
      if (index < 0)
        return;
      // Position of the empty choice. For a game 0 is the global setting, 1 the empty choice and
      // options start at 2; globally 0 is the empty choice and options start at 1.
      const int empty_index = game_settings ? 1 : 0;
      {
        // The page's lock is long gone when the callback runs, so the lock is taken and the
        // interface looked up anew. The block ends the lock before the message is shown.
        const auto lock = Host::GetSettingsLock();
        if (SettingsInterface* si = GetEditingSettingsInterface(game_settings))
        {
          // Can be true for a game alone, with index 0. Deleting the key is what makes the global
          // value apply again; storing an empty text would instead fix the game to the empty
          // choice.
          if (index < empty_index)
            si->DeleteValue("GPU", key);
          else
            si->SetStringValue("GPU", key, (index == empty_index) ? "" : text.c_str());
          SetSettingsChanged(si);
        }
      }
      ImGuiFullscreen::ShowToast(std::string(), TranslateString(picked_message), TOAST_DURATION);
      ImGuiFullscreen::CloseChoiceDialog();
    });
}

// May return a pointer into `stored`, so the argument has to live as long as the text is used. The
// callers pass it straight to a row while holding the value.
const char* GetStoredTextValue(const StoredText& stored, const char* empty_title)
{
  if (!stored.resolved)
    return GetUseGlobalSettingText();
  return stored.value.empty() ? Tr(empty_title) : stored.value.c_str();
}

// The renderers this build can create; a stored one it cannot shows as the one that runs instead (the
// file keeps it until another is picked).
void DrawRendererSetting(SettingsInterface* si)
{
  // Functions between the stored name and the list index. A name that does not parse gives -1,
  // that is no renderer, while one that this build cannot create gives the index of its
  // replacement. The last function keeps renderers that cannot be created out of the choices.
  const Internal::EnumRowNames names{
    [](const char* str) {
      const std::optional<GPURenderer> renderer = Settings::ParseRendererName(str);
      return renderer ? static_cast<int>(System::GetRendererThatRuns(*renderer)) : -1;
    },
    [](int index) { return Settings::GetRendererName(static_cast<GPURenderer>(index)); },
    [](int index) { return Settings::GetRendererDisplayName(static_cast<GPURenderer>(index)); },
    [](int index) { return System::IsRendererAvailable(static_cast<GPURenderer>(index)); }};
  // The general form over plain integers is called directly, because the short form used by the
  // other rows takes no availability test. Hence the casts of the default and of the count.
  Internal::DrawEnumSetting(
    si, Tr("GPU Renderer"),
    Tr("Selects the graphics API used by the host PC. Automatic is recommended and lets Vorlax choose a supported "
       "renderer. Select a specific API only for driver compatibility or troubleshooting."),
    "GPU", "Renderer", static_cast<int>(GPURenderer::Automatic), names, static_cast<int>(GPURenderer::Count), true,
    ImGuiFullscreen::LAYOUT_MENU_BUTTON_HEIGHT, ImGuiFullscreen::g_large_font, ImGuiFullscreen::g_medium_font);
}

void DrawAdapterSetting(const GraphicsPageValues& v)
{
  // Untranslated, since the row translates it here and OpenTextChoiceDialog translates it once
  // more for its own title.
  static constexpr const char* TITLE = "GPU Adapter";
  if (!ImGuiFullscreen::MenuButtonWithValue(
        Tr(TITLE),
        Tr("Selects which host GPU Vorlax uses for hardware rendering. Default is recommended. Choose another "
           "adapter only on a multi-GPU system or for troubleshooting."),
        GetStoredTextValue(v.adapter, "Default")))
  {
    return;
  }

  // Built only after a click. The names are copied, so the dialog does not depend on the adapter
  // list staying as it is.
  std::vector<std::string> names;
  names.reserve(s_state.graphics_adapter_list.size());
  for (const GPUDevice::AdapterInfo& adapter : s_state.graphics_adapter_list)
    names.push_back(adapter.name);
  // The adapter's name itself is stored, so the choice does not depend on the order in which
  // adapters are listed.
  OpenTextChoiceDialog(TITLE, "Adapter", v.adapter, v.game_settings, "Default", names,
                       "GPU adapter will be applied after restarting.");
}

void DrawFullscreenModeSetting(SettingsInterface* si, const GraphicsPageValues& v)
{
  static constexpr const char* TITLE = "Fullscreen Resolution";
  // Read here and not in GraphicsPageValues, because no other row depends on it.
  const StoredText mode = ReadStoredText(si, v.game_settings, "GPU", "FullscreenMode");
  if (!ImGuiFullscreen::MenuButtonWithValue(
        Tr(TITLE),
        Tr("Selects borderless fullscreen or a specific exclusive resolution and refresh rate. Borderless Fullscreen "
           "is the Vorlax default and uses the desktop display mode. Choose an exclusive mode only when required by "
           "a display or driver."),
        GetStoredTextValue(mode, "Borderless Fullscreen")))
  {
    return;
  }

  // The modes of the adapter in use: the named one (none for "Default"), or per game without an
  // adapter of its own the first listed.
  const GPUDevice::AdapterInfo* adapter = nullptr;
  // Three cases: a game without its own adapter takes the first one listed, the empty "Default"
  // takes none, and a name is searched for in the list.
  if (!v.adapter.resolved)
  {
    if (!s_state.graphics_adapter_list.empty())
      adapter = &s_state.graphics_adapter_list.front();
  }
  else if (!v.adapter.value.empty())
  {
    for (const GPUDevice::AdapterInfo& candidate : s_state.graphics_adapter_list)
    {
      // An exact comparison with the stored name. If nothing matches, the adapter stays null and
      // the dialog offers no exclusive modes.
      if (v.adapter.value.view() == candidate.name)
      {
        adapter = &candidate;
        break;
      }
    }
  }
  // An empty list with a lasting address, so that the choice below can hand over a reference to
  // either vector without copying one.
  static const std::vector<std::string> no_modes;
  OpenTextChoiceDialog(TITLE, "FullscreenMode", mode, v.game_settings, "Borderless Fullscreen",
                       adapter ? adapter->fullscreen_modes : no_modes,
                       "Resolution change will be applied after restarting.");
}

// Draws the main picture settings. Rows for hardware renderers come in three blocks with common
// rows between them, which keeps the order on screen the same while the software renderer just has
// gaps closed.
void DrawRenderingRows(SettingsInterface* si, const GraphicsPageValues& v)
{
  // The stored number is the index: 0 is automatic, 1 is "1x" and 16 is "16x", seventeen entries
  // in all. An entry inserted in the middle would shift the meaning of each later scale.
  static constexpr const char* RESOLUTION_SCALES[] = {
    "Automatic based on window size", "1x", "2x", "3x (for 720p)", "4x", "5x (for 1080p)", "6x (for 1440p)", "7x",
    "8x", "9x (for 4K)", "10x", "11x", "12x", "13x", "14x", "15x", "16x"};

  ImGuiFullscreen::MenuHeading(Tr("Rendering"));
  // The software renderer draws none of these, since scale and filters belong to the hardware
  // renderers.
  if (v.hardware)
  {
    DrawIntListSetting(si, Tr("Internal Resolution"),
                       Tr("Controls the resolution used for 3D rendering. 1x Native reproduces the original arcade "
                          "hardware output and is the Vorlax default. Higher values sharpen 3D graphics but can "
                          "expose rendering errors or change the original appearance."),
                       "GPU", "ResolutionScale", 1, RESOLUTION_SCALES, std::size(RESOLUTION_SCALES));
    DrawEnumSetting(si, Tr("Downsampling"),
                    Tr("Reduces an internally upscaled image before presentation. It has no benefit at 1x Native "
                       "and is disabled by default."),
                    "GPU", "DownsampleMode", GPUDownsampleMode::Disabled, &Settings::ParseDownsampleModeName,
                    &Settings::GetDownsampleModeName, &Settings::GetDownsampleModeDisplayName,
                    GPUDownsampleMode::Count);
    // Uses the value read before the first row, so the slider appears or goes in a frame after the
    // mode was changed. In other modes the key stays in the file untouched.
    if (v.box_downsampling)
    {
      DrawIntSliderSetting(si, Tr("Downsampling Display Scale"),
                           Tr("Controls the final scale used by Box downsampling. 1x returns the upscaled image to "
                              "the original hardware resolution."),
                           "GPU", "DownsampleScale", 1, 1, 32, "%dx");
    }
    DrawEnumSetting(si, Tr("Texture Filtering"),
                    Tr("Controls filtering for 3D textures. Nearest-Neighbor preserves the original texture "
                       "sampling and is the Vorlax default. Smoother filters can blur artwork or create texture "
                       "seams."),
                    "GPU", "TextureFilter", GPUTextureFilter::Nearest, &Settings::ParseTextureFilterName,
                    &Settings::GetTextureFilterName, &Settings::GetTextureFilterDisplayName, GPUTextureFilter::Count);
    // A key of its own beside TextureFilter, with the same functions for names and the same
    // default, so sprites and 3D textures can be filtered differently.
    DrawEnumSetting(si, Tr("Sprite Texture Filtering"),
                    Tr("Controls filtering for sprites, HUD elements, and other 2D artwork. Nearest-Neighbor is "
                       "recommended to keep text and overlays sharp."),
                    "GPU", "SpriteTextureFilter", GPUTextureFilter::Nearest, &Settings::ParseTextureFilterName,
                    &Settings::GetTextureFilterName, &Settings::GetTextureFilterDisplayName, GPUTextureFilter::Count);
  }
  // From here on the rows concern presentation and apply to the software renderer too; most of
  // their keys are in the "Display" section.
  DrawEnumSetting(si, Tr("Aspect Ratio"),
                  Tr("Controls the physical shape of the displayed image. Auto uses the game or arcade hardware's "
                     "native presentation rules and is recommended. Vorlax may apply hardware-specific aspect "
                     "handling when raw pixel dimensions are not the intended display shape."),
                  "Display", "AspectRatio", DisplayAspectRatio::AutoGameNative, &Settings::ParseDisplayAspectRatio,
                  &Settings::GetDisplayAspectRatioName, &Settings::GetDisplayAspectRatioDisplayName,
                  DisplayAspectRatio::Count);
  DrawEnumSetting(si, Tr("Deinterlacing Mode"),
                  Tr("Controls how interlaced video modes are presented. Disabled preserves native behavior and is "
                     "the default. Enable a deinterlacing method per game when visible combing or flicker requires "
                     "it."),
                  "Display", "DeinterlacingMode", DisplayDeinterlacingMode::Disabled,
                  &Settings::ParseDisplayDeinterlacingMode, &Settings::GetDisplayDeinterlacingModeName,
                  &Settings::GetDisplayDeinterlacingModeDisplayName, DisplayDeinterlacingMode::Count);
  // The summary names All Borders the default, as the desktop page does; the key's default is Overscan.
  DrawEnumSetting(si, Tr("Crop Mode"),
                  Tr("Controls which programmed border areas are shown. All Borders removes inactive borders and is "
                     "the Vorlax default. Only Overscan Area applies a television-safe crop and may remove boot or "
                     "game content. None preserves the complete programmed display canvas."),
                  "Display", "CropMode", DisplayCropMode::Overscan, &Settings::ParseDisplayCropMode,
                  &Settings::GetDisplayCropModeName, &Settings::GetDisplayCropModeDisplayName,
                  DisplayCropMode::Count);
  DrawEnumSetting(si, Tr("Scaling"),
                  Tr("Controls how the final image is resized to the host display. Bilinear (Smooth) is recommended "
                     "for aspect-correct arcade output and non-square pixels. Nearest-Neighbor is sharper but can "
                     "produce uneven pixels at non-integer scales."),
                  "Display", "Scaling", DisplayScalingMode::BilinearSmooth, &Settings::ParseDisplayScaling,
                  &Settings::GetDisplayScalingName, &Settings::GetDisplayScalingDisplayName,
                  DisplayScalingMode::Count);
  // A second test of the same flag and not part of the block above, so that the color switch keeps
  // its place after the scaling row.
  if (v.hardware)
  {
    DrawToggleSetting(si, Tr("True Color Rendering"),
                      Tr("Replaces the original 15-bit color and dithering with higher-precision color. Leave "
                         "disabled for hardware-accurate arcade presentation."),
                      "GPU", "TrueColor", false);
  }
  // Outside the hardware test, so it is offered with the software renderer as well.
  DrawToggleSetting(si, Tr("Widescreen Rendering"),
                    Tr("Expands supported 3D scenes beyond their original aspect ratio. It is disabled by default "
                       "because it changes the intended presentation and can reveal missing or incorrect geometry."),
                    "GPU", "WidescreenHack", false);
  if (v.hardware)
  {
    DrawToggleSetting(si, Tr("PGXP Geometry Correction"),
                      Tr("Optional legacy geometry enhancement. It changes original polygon and texture behavior and "
                         "may cause rendering problems. It is disabled by default in Vorlax."),
                      "GPU", "PGXPEnable", false);
    // The last argument disables the row unless PGXP and its texture correction are both on. The
    // stored value is kept meanwhile and counts again when they are turned back on.
    DrawToggleSetting(si, Tr("PGXP Depth Buffer"),
                      Tr("Optional PGXP enhancement that uses depth data to improve polygon ordering. It only "
                         "matters while PGXP Geometry Correction is enabled. Compatibility is limited, so leave it "
                         "disabled unless a specific game has been verified."),
                      "GPU", "PGXPDepthBuffer", false, v.pgxp && v.texture_correction);
  }
  // Stored in "Display", unlike the other video playback switch below, which is in "GPU".
  DrawToggleSetting(si, Tr("Force 4:3 For FMVs"),
                    Tr("Forces 24-bit video playback to 4:3. Leave disabled by default because Auto aspect and "
                       "hardware-specific rules normally determine the correct presentation."),
                    "Display", "Force4_3For24Bit", false);
  DrawToggleSetting(si, Tr("FMV Chroma Smoothing"),
                    Tr("Smooths blocky color transitions in full-motion video. This is an optional visual "
                       "enhancement and is disabled by default."),
                    "GPU", "ChromaSmoothing24Bit", false);
  DrawToggleSetting(si, Tr("Disable Interlacing"),
                    Tr("Forces compatible interlaced modes into progressive output. It can break games that rely on "
                       "interlacing and is disabled by default."),
                    "GPU", "DisableInterlacing", false);
  DrawToggleSetting(si, Tr("Force NTSC Timings"),
                    Tr("Forces PAL software to use NTSC timing. This changes game speed and video timing and must "
                       "remain disabled unless explicitly required."),
                    "GPU", "ForceNTSCTimings", false);
}

// Draws the less common settings. Unlike the PGXP rows, which are left out when they do not apply,
// many rows here stay visible and are merely disabled by a condition from the page's values.
void DrawAdvancedRows(SettingsInterface* si, const GraphicsPageValues& v)
{
  ImGuiFullscreen::MenuHeading(Tr("Advanced"));
  DrawFullscreenModeSetting(si, v);
  DrawEnumSetting(si, Tr("Screen Position"),
                  Tr("Controls where the arcade image is placed when aspect-correct borders are required. Center is "
                     "the Vorlax default."),
                  "Display", "Alignment", DisplayAlignment::Center, &Settings::ParseDisplayAlignment,
                  &Settings::GetDisplayAlignmentName, &Settings::GetDisplayAlignmentDisplayName,
                  DisplayAlignment::Count);
  DrawEnumSetting(si, Tr("Screen Rotation"),
                  Tr("Rotates the displayed arcade image. No Rotation is the default; choose another orientation "
                     "only for games or cabinets mounted that way."),
                  "Display", "Rotation", DisplayRotation::Normal, &Settings::ParseDisplayRotation,
                  &Settings::GetDisplayRotationName, &Settings::GetDisplayRotationDisplayName,
                  DisplayRotation::Count);

  // 0 (automatic, by window size) counts as below 2.
  const bool upscaled = (v.resolution_scale >= 2);
  // Scale, color and filter conditions are used in this block alone, as they describe the hardware
  // renderers.
  if (v.hardware)
  {
    // Disabled at the scales 0 and 1, usable from 2 on.
    DrawEnumSetting(si, Tr("Line Detection"),
                    Tr("Attempts to preserve thin polygon lines when rendering above native resolution. It is "
                       "unnecessary at 1x Native and is disabled by default."),
                    "GPU", "LineDetectMode", GPULineDetectMode::Disabled, &Settings::ParseLineDetectModeName,
                    &Settings::GetLineDetectModeName, &Settings::GetLineDetectModeDisplayName,
                    GPULineDetectMode::Count, upscaled);
    // Follows true color, while the two rows after it follow its opposite: debanding belongs to
    // the higher-precision path, dithering and accurate blending to the original one. So either
    // this row or those two can be used, not all three.
    DrawToggleSetting(si, Tr("True Color Debanding"),
                      Tr("Reduces visible color banding when True Color Rendering is enabled. It has no effect on "
                         "the default hardware-accurate color path."),
                      "GPU", "Debanding", false, v.true_color);
    DrawToggleSetting(si, Tr("Scaled Dithering"),
                      Tr("Scales the original dithering pattern with higher internal resolutions. It remains enabled "
                         "so dithering behaves consistently when a user raises resolution."),
                      "GPU", "ScaledDithering", true, !v.true_color);
    DrawToggleSetting(si, Tr("Accurate Blending"),
                      Tr("Uses a more accurate but potentially slower blending path. Leave disabled globally and "
                         "enable it through a verified per-game compatibility override when necessary."),
                      "GPU", "AccurateBlending", false, !v.true_color);

    // Reads the effective filter by name, so a game that sets none is judged by the global one. It
    // is read here because only the next row needs it.
    const std::optional<GPUTextureFilter> filter =
      Settings::ParseTextureFilterName(GetEffectiveStringSetting(si, "GPU", "TextureFilter", "Nearest").c_str());
    // Usable with nearest-neighbor filtering and a scale of at least 2. A filter name that does
    // not parse counts as Nearest, the default of the filter row, and so does not disable this
    // one.
    DrawToggleSetting(si, Tr("Round Upscaled Texture Coordinates"),
                      Tr("Adjusts texture coordinates to reduce seams at higher internal resolutions. It is disabled "
                         "by default because it can break effects in some games."),
                      "GPU", "ForceRoundTextureCoordinates", false,
                      (!filter.has_value() || *filter == GPUTextureFilter::Nearest) && upscaled);
    DrawToggleSetting(si, Tr("Use Software Renderer For Readbacks"),
                      Tr("Uses the software renderer for GPU readbacks to improve compatibility in specific games. "
                         "It can reduce performance and is disabled globally."),
                      "GPU", "UseSoftwareRendererForReadbacks", false);
  }
  DrawToggleSetting(si, Tr("Stretch Display Vertically"),
                    Tr("Stretches the image to fill more of the host window vertically. This overrides the "
                       "calculated presentation shape and is disabled by default."),
                    "Display", "StretchVertically", false);
  DrawToggleSetting(si, Tr("Disable Mailbox Presentation"),
                    Tr("Disables low-latency mailbox presentation and uses a fallback presentation path. This can "
                       "increase latency or worsen frame pacing. Leave disabled unless required by a specific GPU "
                       "driver or display."),
                    "Display", "DisableMailboxPresentation", false);

  // Chosen by the renderer that runs and not by the stored name. If the file names one that this
  // build cannot create, the rows are those of its replacement.
  switch (v.renderer)
  {
    // Threading of the software renderer itself; its default is true, unlike the Vulkan row's.
    case GPURenderer::Software:
      DrawToggleSetting(si, Tr("Threaded Rendering"),
                        Tr("Processes rendering work on a separate thread. It is recommended and enabled by default "
                           "because it generally improves performance without changing emulation behavior."),
                        "GPU", "UseThread", true);
      break;
    case GPURenderer::Vulkan:
      // Off unless set, as the core reads the key.
      DrawToggleSetting(si, Tr("Threaded Presentation"),
                        Tr("Presents frames on a background thread when fast forwarding or vsync is disabled."), "GPU",
                        "ThreadedPresentation", false);
      break;
    case GPURenderer::D3D11:
      DrawToggleSetting(si, Tr("Use Blit Swap Chain"),
                        Tr("Uses a compatibility-oriented presentation path that is generally slower. Leave disabled "
                           "unless the normal swap-chain path fails on a specific system."),
                        "Display", "UseBlitSwapChain", false);
      break;
    // The remaining renderers have no row of their own here.
    default:
      break;
  }
}

// Called only while a hardware renderer runs and PGXP is on, so the rows carry no conditions of
// their own. A call from elsewhere would have to make that test first.
void DrawPGXPRows(SettingsInterface* si)
{
  ImGuiFullscreen::MenuHeading(Tr("PGXP (Precision Geometry Transform Pipeline)"));
  // The default true is repeated in GetGraphicsPageValues, where it decides whether the depth
  // buffer row can be used. Change both together.
  DrawToggleSetting(si, Tr("Perspective Correct Textures"),
                    Tr("Optional PGXP enhancement that applies perspective-correct texture coordinates. It only "
                       "matters while PGXP Geometry Correction is enabled and may cause compatibility problems."),
                    "GPU", "PGXPTextureCorrection", true);
  DrawToggleSetting(si, Tr("Perspective Correct Colors"),
                    Tr("Optional PGXP enhancement that applies perspective-correct vertex colors. It only matters "
                       "while PGXP Geometry Correction and Perspective Correct Textures are enabled, and can cause "
                       "rendering errors."),
                    "GPU", "PGXPColorCorrection", false);
  DrawToggleSetting(si, Tr("Culling Correction"),
                    Tr("Optional PGXP enhancement that increases polygon-culling precision. It only matters while "
                       "PGXP Geometry Correction is enabled and can reduce holes in geometry."),
                    "GPU", "PGXPCulling", true);
  DrawToggleSetting(si, Tr("Preserve Projection Precision"),
                    Tr("Optional PGXP enhancement that preserves additional post-projection precision. It only "
                       "matters while PGXP Geometry Correction is enabled and is game-dependent."),
                    "GPU", "PGXPPreserveProjFP", false);
  DrawToggleSetting(si, Tr("CPU Mode"),
                    Tr("Optional PGXP compatibility mode that applies correction to all CPU instructions. It only "
                       "matters while PGXP Geometry Correction is enabled and has a high performance cost."),
                    "GPU", "PGXPCPU", false);
  DrawToggleSetting(si, Tr("Vertex Cache"),
                    Tr("Optional PGXP compatibility workaround that resolves data from screen-space vertex positions. "
                       "It only matters while PGXP Geometry Correction is enabled and generally provides no "
                       "benefit."),
                    "GPU", "PGXPVertexCache", false);
  DrawToggleSetting(si, Tr("Disable on 2D Polygons"),
                    Tr("Optional PGXP compatibility workaround that uses native coordinates for 2D polygons. It only "
                       "matters while PGXP Geometry Correction is enabled and should remain disabled unless a game's "
                       "2D elements are misaligned."),
                    "GPU", "PGXPDisableOn2DPolygons", false);
  // The default -1.0 is also the lower end of the range, so a range that started at 0 could no
  // longer express it.
  DrawFloatRangeSetting(si, Tr("Geometry Tolerance"),
                        Tr("Optional PGXP compatibility workaround that discards corrected geometry beyond the "
                           "selected offset. It only matters while PGXP Geometry Correction is enabled; leave it "
                           "disabled unless a game has verified geometry issues."),
                        "GPU", "PGXPTolerance", -1.0f, -1.0f, 10.0f, "%.1f");
  // In depth units.
  DrawFloatRangeSetting(si, Tr("Depth Clear Threshold"),
                        Tr("Optional PGXP depth-buffer compatibility threshold. It only matters while PGXP Geometry "
                           "Correction and PGXP Depth Buffer are enabled; adjust it only for a verified game."),
                        "GPU", "PGXPDepthClearThreshold", 300.0f, 0.0f, 4096.0f, "%.1f");
}

// Draws rows that hold for each renderer. They write to three sections, "Display" for the
// screenshots, then "TextureReplacements" and "Hacks", so the heading does not tell where a key is
// stored.
void DrawCaptureAndReplacementRows(SettingsInterface* si)
{
  ImGuiFullscreen::MenuHeading(Tr("Capture"));
  DrawEnumSetting(si, Tr("Screenshot Size"), Tr("Determines the size of screenshots created by Vorlax."), "Display",
                  "ScreenshotMode", DisplayScreenshotMode::ScreenResolution, &Settings::ParseDisplayScreenshotMode,
                  &Settings::GetDisplayScreenshotModeName, &Settings::GetDisplayScreenshotModeDisplayName,
                  DisplayScreenshotMode::Count);
  DrawEnumSetting(si, Tr("Screenshot Format"),
                  Tr("Determines the format that screenshots will be saved/compressed with."), "Display",
                  "ScreenshotFormat", DisplayScreenshotFormat::PNG, &Settings::ParseDisplayScreenshotFormat,
                  &Settings::GetDisplayScreenshotFormatName, &Settings::GetDisplayScreenshotFormatDisplayName,
                  DisplayScreenshotFormat::Count);
  // Shown for each format, as it is not tied to the one picked above.
  DrawIntSliderSetting(si, Tr("Screenshot Quality"), Tr("Selects the quality at which screenshots will be compressed."),
                       "Display", "ScreenshotQuality", 85, 1, 100, "%d%%");

  ImGuiFullscreen::MenuHeading(Tr("Texture Replacements"));
  DrawToggleSetting(si, Tr("Enable VRAM Write Texture Replacement"),
                    Tr("Enables the replacement of background textures in supported games."), "TextureReplacements",
                    "EnableVRAMWriteReplacements", false);
  DrawToggleSetting(si, Tr("Preload Replacement Textures"),
                    Tr("Loads all replacement texture to RAM, reducing stuttering at runtime."), "TextureReplacements",
                    "PreloadTextures", false);
  // Stored under "Hacks", though it is shown here because old replacement backgrounds may need it
  // to match.
  DrawToggleSetting(si, Tr("Use Old MDEC Routines"),
                    Tr("Enables the older, less accurate MDEC decoding routines. May be required for old replacement "
                       "backgrounds to match/load."),
                    "Hacks", "UseOldMDECRoutines", false);
  DrawToggleSetting(si, Tr("Dump Replaceable VRAM Writes"),
                    Tr("Writes textures which can be replaced to the dump directory."), "TextureReplacements",
                    "DumpVRAMWrites", false);
  DrawToggleSetting(si, Tr("Set VRAM Write Dump Alpha Channel"),
                    Tr("Clears the mask/transparency bit in VRAM write dumps."), "TextureReplacements",
                    "DumpVRAMWriteForceAlphaChannel", true);
}


// --- Post-processing ------------------------------------------------------------------------------

constexpr const char* CHAIN_SECTION = PostProcessing::DISPLAY_CHAIN_SECTION;

// Takes the message by value and moves it on, so callers can hand over a formatted temporary
// without a copy.
void ShowPageToast(std::string message)
{
  ImGuiFullscreen::ShowToast(std::string(), std::move(message), TOAST_DURATION);
}

// The interface the dialogs' callbacks edit: the game's file when one is open when they run.
SettingsInterface* GetCallbackSettingsInterface()
{
  // Tested when the callback runs and not when the dialog was opened, so no pointer to an
  // interface has to be kept in a closure.
  return GetEditingSettingsInterface(static_cast<bool>(s_state.game_settings_interface));
}

// Lets the user pick a shader and appends it to the chain of the edited interface. The list of
// shaders is fetched once when the dialog opens and travels with the callback, so the index picked
// fits the entries shown.
void OpenAddShaderDialog()
{
  std::vector<std::pair<std::string, std::string>> shaders = PostProcessing::GetShaderList();
  // Filled with the display names before the list is moved into the callback; after the move
  // `shaders` can no longer be read here.
  ImGuiFullscreen::ChoiceDialogOptions options;
  options.reserve(shaders.size());
  for (const auto& [display_name, name] : shaders)
    options.emplace_back(display_name, false);

  ImGuiFullscreen::OpenChoiceDialog(
    IconText(ICON_ADD, "Add Shader"), false, std::move(options),
    [shaders = std::move(shaders)](int index, const std::string& title, bool) {
      // The sign is tested first, because the cast would turn a negative index into a huge number.
      if (index < 0 || static_cast<size_t>(index) >= shaders.size())
        return;
      {
        const auto lock = Host::GetSettingsLock();
        if (SettingsInterface* si = GetCallbackSettingsInterface())
        {
          Error error;
          // The stage is added by the shader's name, the second half of the pair, and not by the
          // display name that the dialog shows.
          if (PostProcessing::Config::AddStage(*si, CHAIN_SECTION, shaders[static_cast<size_t>(index)].second, &error))
          {
            // StageCount is read after the addition, so it is the new stage's number counted from
            // 1: adding to a chain of two gives "stage 3". The format comes from a translation,
            // hence fmt::runtime, and a translation must keep to these two placeholders.
            ShowPageToast(fmt::format(fmt::runtime(Translate("Shader {} added as stage {}.")), title,
                                      si->GetUIntValue(CHAIN_SECTION, "StageCount", 0u)));
            // Rebuilds the list that the page draws from; without it the new stage would be stored
            // but not shown. It runs under the same lock as the change.
            PopulatePostProcessingChain(si);
            SetSettingsChanged(si);
          }
          else
          {
            // On failure the list is not rebuilt and no change is marked. The error text is
            // appended outside the format, so braces in it are not taken for placeholders.
            ShowPageToast(fmt::format(fmt::runtime(Translate("Failed to load shader {}. It may be invalid.\nError was:")),
                                      title) +
                          " " + error.GetDescription());
          }
        }
      }
      // Closes the dialog after a failure too; the message tells what happened.
      ImGuiFullscreen::CloseChoiceDialog();
    });
}

void OpenClearShadersDialog()
{
  ImGuiFullscreen::OpenConfirmMessageDialog(
    IconText(ICON_FA_TIMES, "Clear Shaders"),
    TranslateString("Are you sure you want to clear the current post-processing chain? All configuration will be lost."),
    [](bool confirmed) {
      // Answering No or cancelling changes nothing.
      if (!confirmed)
        return;
      {
        // The block ends the lock before the message is shown. Storage, page list and change mark
        // are handled together inside it, so the next frame draws a list that fits the settings.
        const auto lock = Host::GetSettingsLock();
        SettingsInterface* si = GetCallbackSettingsInterface();
        if (!si)
          return;
        PostProcessing::Config::ClearStages(*si, CHAIN_SECTION);
        PopulatePostProcessingChain(si);
        SetSettingsChanged(si);
      }
      ShowPageToast(TranslateString("Post-processing chain cleared."));
    },
    fmt::format("{} Yes", ICON_FA_CHECK), fmt::format("{} No", ICON_FA_TIMES));
}

// Left (-1), Right (+1) or neither, from the keyboard or the controller, repeating while held.
int PressedStepDirection()
{
  using ImGuiManager::Key;
  // One test for two inputs, so that keyboard and controller act alike.
  const auto pressed = [](Key key, Key pad) {
    return ImGuiManager::IsKeyPressed(key) || ImGuiManager::IsKeyPressed(pad);
  };
  // The two sides are subtracted, so Left and Right pressed together give 0 and not a preference
  // for one of them.
  return (pressed(Key::RightArrow, Key::GamepadDpadRight) ? 1 : 0) -
         (pressed(Key::LeftArrow, Key::GamepadDpadLeft) ? 1 : 0);
}

// `value` moved by `direction` steps, rounded to the decimals the step is written with, so that 0.6 and a
// step of 0.05 give 0.65 and not the float sum 0.65000004.
float StepFloat(float value, float step, int direction)
{
  // fmt writes the shortest text that gives the same float, so a step of 0.05 becomes "0.05" and
  // not the digits of its binary value. The decimals are counted from this text.
  const std::string step_text = fmt::format("{}", step);
  const size_t point = step_text.find('.');
  // A very small step is written with an exponent, as in "1e-05", where counting the characters
  // after the point would say nothing; such a sum is left unrounded.
  const bool plain = step_text.find_first_of("eE") == std::string::npos;
  // Added in double, so that the addition itself brings in no further float error before the
  // rounding.
  const double sum = static_cast<double>(value) + static_cast<double>(step) * direction;
  if (!plain || !std::isfinite(sum))
    return static_cast<float>(sum);
  // Characters after the point: "0.05" has four characters with the point at index 1, which gives
  // 4 - 1 - 1 = 2. A step written without a point, such as "1", gives 0 and so whole numbers.
  const int decimals = (point == std::string::npos) ? 0 : static_cast<int>(step_text.size() - point - 1);
  const double scale = std::pow(10.0, decimals);
  // With two decimals the scale is 100, so 0.6 plus 0.05 becomes about 65.000002, is rounded to 65
  // and gives 0.65.
  return static_cast<float>(std::round(sum * scale) / scale);
}

// One component's slider over the first component's range. Enter activates it, as every slider of the
// settings; Left and Right then step it by the option's step, in place of ImGui's hundredth of the
// range.
bool DrawShaderOptionComponent(PostProcessing::ShaderOption& option, u32 component)
{
  using Option = PostProcessing::ShaderOption;
  // Two types are told apart here, as DrawShaderOption lets only Int and Float options reach the
  // editor. Each has its own member of the value vector.
  const bool is_float = (option.type == Option::Type::Float);
  Option::ValueVector& value = option.value;
  // A copy of all components, taken before the slider can write. It serves to undo ImGui's own
  // step and to find out whether anything changed.
  const Option::ValueVector before = value;
  // The empty label is enough because the caller pushes the component's number as ID. NoInput
  // keeps the slider from turning into a text field, through which a value outside the range could
  // be typed.
  const bool dragged =
    is_float ? ImGui::SliderScalar("", ImGuiDataType_Float, &value.float_value[component],
                                   &option.min_value.float_value[0], &option.max_value.float_value[0], "%.3f",
                                   ImGuiSliderFlags_NoInput) :
               ImGui::SliderScalar("", ImGuiDataType_S32, &value.int_value[component], &option.min_value.int_value[0],
                                   &option.max_value.int_value[0], "%d", ImGuiSliderFlags_NoInput);
  const ImGuiContext& g = *GImGui;
  // Unless this slider was activated by keyboard or controller, ImGui's own result stands; that is
  // the case of dragging with the mouse.
  if (g.ActiveId != ImGui::GetItemID() || g.ActiveIdSource != ImGuiInputSource_Nav)
    return dragged;

  // Drops what ImGui may have added for the same key press, otherwise both steps would count.
  value = before;
  const int direction = PressedStepDirection();
  // Active but with no direction pressed: the value has been put back, so there is nothing to
  // store.
  if (direction == 0)
    return false;
  if (is_float)
  {
    const float min = option.min_value.float_value[0], max = option.max_value.float_value[0];
    // An option without a positive step moves by a hundredth of the range: from 0 to 2 that is
    // 0.02.
    const float step = (option.step_value.float_value[component] > 0.0f) ? option.step_value.float_value[component] :
                                                                            (max - min) / 100.0f;
    // std::clamp requires an upper bound not below the lower one. Taking the larger of the two
    // keeps that true for a shader that declares its range reversed; the value is then held at
    // min.
    value.float_value[component] = std::clamp(
      StepFloat(before.float_value[component], step, direction), min, std::max(min, max));
  }
  else
  {
    // Computed in 64 bits, because value plus step can pass the limits of 32: 2147483647 + 1 is
    // held at the maximum here instead of overflowing. After the clamp the result fits s32 again.
    const s64 min = option.min_value.int_value[0], max = option.max_value.int_value[0];
    // A step of zero or less becomes 1, so a key press moves the value in the expected direction.
    const s64 step = std::max<s64>(option.step_value.int_value[component], 1);
    value.int_value[component] =
      static_cast<s32>(std::clamp<s64>(before.int_value[component] + step * direction, min, std::max(min, max)));
  }
  // At the end of the range a step leaves the value as it was. Comparing with the copy then gives
  // false, and the settings are not written again while the key is held.
  return std::memcmp(&value, &before, sizeof(value)) != 0;
}

// The value editor of an integer or float option: one slider per component in a row, all over the
// first component's range; every change is written at once.
void DrawShaderOptionEditor(SettingsInterface* si, u32 stage_index, PostProcessing::ShaderOption& option,
                            const char* title)
{
  // False while the popup is closed, which is the usual case, as this is called in each frame for
  // each numeric option.
  if (!BeginSettingPopup(title, 190.0f))
    return;

  const int components = static_cast<int>(option.vector_size);
  bool changed = false;
  // The component count comes from the shader. Outside 1 to MAX_VECTOR_COMPONENTS no slider is
  // drawn, which keeps the value arrays from being indexed past their end, while the popup is
  // still ended properly.
  if (components >= 1 && components <= static_cast<int>(PostProcessing::ShaderOption::MAX_VECTOR_COMPONENTS))
  {
    ImGui::BeginGroup();
    ImGui::PushID("##value");
    // Pushes one width for each component; the PopItemWidth in the loop takes one off each time,
    // so the stack is balanced only if the loop runs for all of them.
    ImGui::PushMultiItemsWidths(components, ImGui::GetContentRegionAvail().x);
    for (int i = 0; i < components; i++)
    {
      // Tells the sliders apart, whose labels are all empty.
      ImGui::PushID(i);
      if (i > 0)
        ImGui::SameLine(0.0f, ImGui::GetStyle().ItemInnerSpacing.x);
      // The call stands on the right of |=, which does not short-circuit, so the later sliders are
      // drawn even after an earlier one has changed.
      changed |= DrawShaderOptionComponent(option, static_cast<u32>(i));
      ImGui::PopID();
      ImGui::PopItemWidth();
    }
    ImGui::PopID();
    ImGui::EndGroup();
  }
  // One write for all components. The option edited is the one in the page's list, so the new
  // value is already shown and the list need not be rebuilt.
  if (changed)
  {
    PostProcessing::Config::SetStageOption(*si, CHAIN_SECTION, stage_index, option);
    SetSettingsChanged(si);
  }
  ImGui::Dummy(ImVec2(0.0f, ImGuiFullscreen::LayoutScale(10.0f)));

  // Has to be reached whenever BeginSettingPopup returned true, so there is no return between the
  // two.
  EndSettingPopup(components > 1);
}

// Draws one option of a stage by its type: a switch for Bool, a button with a popup for Int and
// Float. The option is taken by reference, because edits go into the page's list first and from
// there into the settings.
void DrawShaderOption(SettingsInterface* si, u32 stage_index, PostProcessing::ShaderOption& option)
{
  using Type = PostProcessing::ShaderOption::Type;
  // An option without a display name has nothing to be labelled with and gets no row.
  if (option.ui_name.empty())
    return;

  if (option.type == Type::Bool)
  {
    // A Bool option is kept in the first integer component, where each value but 0 counts as on;
    // the switch writes back 1 or 0.
    bool value = (option.value.int_value[0] != 0);
    if (ImGuiFullscreen::ToggleButton(
          fmt::format("{}{}", ICON_OPTION_BOOL, option.ui_name).c_str(),
          Tr(option.default_value.int_value[0] != 0 ? "Default: Enabled" : "Default: Disabled"), &value))
    {
      option.value.int_value[0] = value ? 1 : 0;
      PostProcessing::Config::SetStageOption(*si, CHAIN_SECTION, stage_index, option);
      SetSettingsChanged(si);
    }
    return;
  }
  // Other types have no editor here and are passed over.
  if (option.type != Type::Int && option.type != Type::Float)
    return;

  // ImGui does not show the part after "##" but counts it in the ID. Two options with the same
  // display name thus get separate popups.
  const std::string title = fmt::format("{}{}##{}", ICON_OPTION_VALUE, option.ui_name, option.name);
  const std::string_view summary_format = Translate("Value: {} | Default: {} | Minimum: {} | Maximum: {}");
  // Shows the first component alone, also for a vector; the popup has a slider for each. The
  // format is a translation with four placeholders, used alike for both types.
  const std::string summary =
    (option.type == Type::Float) ?
      fmt::format(fmt::runtime(summary_format), option.value.float_value[0], option.default_value.float_value[0],
                  option.min_value.float_value[0], option.max_value.float_value[0]) :
      fmt::format(fmt::runtime(summary_format), option.value.int_value[0], option.default_value.int_value[0],
                  option.min_value.int_value[0], option.max_value.int_value[0]);
  // Opening only marks the popup. The editor call below draws it, and has to be made in each frame
  // with the same title.
  if (ImGuiFullscreen::MenuButton(title.c_str(), summary.c_str()))
    OpenSettingPopup(title.c_str());
  DrawShaderOptionEditor(si, stage_index, option, title.c_str());
}

// A stage button's action, carried out after the last stage so the list is not changed while drawn.
struct PendingStageAction
{
  enum class Kind
  {
    // No button was pressed in this frame, the state in which the list is left as it is.
    None,
    Remove,
    MoveUp,
    MoveDown,
  };
  Kind kind = Kind::None;
  // Counted from 0, as in the stage list; the texts shown add 1.
  u32 index = 0;
};

void DrawStageList(SettingsInterface* si)
{
  using Kind = PendingStageAction::Kind;
  PendingStageAction pending;
  // Holds for the whole loop, since changes to the list wait until after it.
  const u32 count = static_cast<u32>(s_state.post_processing_stage_list.size());
  for (u32 i = 0; i < count; i++)
  {
    // A reference into the list, which is another reason to put off removing and moving:
    // rebuilding the list inside the loop would leave it dangling.
    PostProcessingStageInfo& stage = s_state.post_processing_stage_list[i];
    // The buttons have the same labels in each stage; the stage's index keeps their IDs apart.
    ImGui::PushID(static_cast<int>(i));
    ImGuiFullscreen::MenuHeading(fmt::format(fmt::runtime(Translate("Stage {}: {}")), i + 1, stage.name).c_str());
    // The last button pressed wins.
    if (ImGuiFullscreen::MenuButton(IconText(ICON_FA_TIMES, "Remove From Chain").c_str(),
                                    Tr("Removes this shader from the chain.")))
    {
      pending = {Kind::Remove, i};
    }
    // Disabled for the first stage, so MoveUp is not requested for index 0.
    if (ImGuiFullscreen::MenuButton(IconText(ICON_MOVE_UP, "Move Up").c_str(),
                                    Tr("Moves this shader higher in the chain, applying it earlier."), i > 0))
    {
      pending = {Kind::MoveUp, i};
    }
    // Disabled for the last stage. In a chain of one stage both move buttons are disabled.
    if (ImGuiFullscreen::MenuButton(IconText(ICON_MOVE_DOWN, "Move Down").c_str(),
                                    Tr("Moves this shader lower in the chain, applying it later."), i + 1 < count))
    {
      pending = {Kind::MoveDown, i};
    }
    // Option edits are written at once and need no waiting, as they change values but not the
    // number or order of stages.
    for (PostProcessing::ShaderOption& option : stage.options)
      DrawShaderOption(si, i, option);
    ImGui::PopID();
  }

  switch (pending.kind)
  {
    case Kind::None:
      return;
    case Kind::Remove:
      // The name is taken from the page's list, so the message has to be made before
      // PopulatePostProcessingChain below replaces that list.
      ShowPageToast(fmt::format(fmt::runtime(Translate("Removed stage {} ({}).")), pending.index + 1,
                                s_state.post_processing_stage_list[pending.index].name));
      PostProcessing::Config::RemoveStage(*si, CHAIN_SECTION, pending.index);
      break;
    case Kind::MoveUp:
      PostProcessing::Config::MoveStageUp(*si, CHAIN_SECTION, pending.index);
      break;
    case Kind::MoveDown:
      PostProcessing::Config::MoveStageDown(*si, CHAIN_SECTION, pending.index);
      break;
  }
  // Reached after a removal or a move, as None has returned. The list is read back from the
  // settings, so the indices of the next frame fit the stored chain.
  PopulatePostProcessingChain(si);
  SetSettingsChanged(si);
}

// After the frame: the page draws with the settings lock held, which reloading takes, and the reload
// shows its progress on screen.
void ReloadShadersAfterFrame()
{
  Host::RunOnEmuThread([]() {
    const System::State state = System::GetState();
    // The state is asked for when the function runs, since it may have changed after the button
    // was pressed. Shaders are reloaded only with a system running or paused, and the message
    // appears only if that succeeded.
    if ((state == System::State::Running || state == System::State::Paused) && PostProcessing::ReloadShaders())
      ShowPageToast(TranslateString("Post-processing shaders reloaded."));
  });
}

// Starts the page's list over the edited interface; without one it ends the list and gives null.
SettingsInterface* BeginPage(bool game_settings)
{
  // The caller's duty depends on the result: with an interface it has to call EndMenuButtons
  // itself, with null it has to return at once, because the list has been ended here.
  SettingsInterface* si = GetEditingSettingsInterface(game_settings);
  ImGuiFullscreen::BeginMenuButtons();
  if (!si)
    ImGuiFullscreen::EndMenuButtons();
  return si;
}

} // namespace

// Draws the graphics page: the conditions are read first, then the groups of rows follow, each
// using the same values. The order of the calls is the order on screen.
void DrawGraphicsSettingsPage()
{
  // The page edits the game's file whenever one is open, the global settings otherwise.
  const bool game_settings = static_cast<bool>(s_state.game_settings_interface);
  SettingsInterface* si = BeginPage(game_settings);
  if (!si)
    return;

  // Comes before the first row, so no row can change a value that a later row of the same frame
  // still depends on.
  const GraphicsPageValues v = GetGraphicsPageValues(si, game_settings);

  ImGuiFullscreen::MenuHeading(Tr("Device Settings"));
  // Takes no page values: it reads the stored renderer itself and shows the one that runs.
  DrawRendererSetting(si);
  DrawAdapterSetting(v);

  DrawRenderingRows(si, v);
  DrawAdvancedRows(si, v);
  // The group is left out and not disabled. It appears in the frame after PGXP Geometry Correction
  // is turned on in the rendering rows above.
  if (v.hardware && v.pgxp)
    DrawPGXPRows(si);
  DrawCaptureAndReplacementRows(si);

  ImGuiFullscreen::EndMenuButtons();
}

// Draws the post-processing page. The buttons at the top open dialogs that change the chain later
// in their callbacks, while the stage list changes it at the end of its own drawing; both then
// rebuild the list in s_state.
void DrawPostProcessingSettingsPage()
{
  SettingsInterface* si = BeginPage(static_cast<bool>(s_state.game_settings_interface));
  if (!si)
    return;

  ImGuiFullscreen::MenuHeading(Tr("Controls"));
  DrawToggleSetting(si, IconText(ICON_FA_WAND_MAGIC, "Enable Post Processing").c_str(),
                    Tr("If not enabled, the current post processing chain will be ignored."), CHAIN_SECTION,
                    "Enabled", false);
  // A game's stages with the switch off there (or left to the global one, off) draw nothing: the page says so.
  if (s_state.game_settings_interface && PostProcessing::Config::GetStageCount(*si, CHAIN_SECTION) != 0 &&
      !PostProcessing::Config::IsEnabled(*si, Host::Internal::GetBaseSettingsLayer(), CHAIN_SECTION))
  {
    // A disabled button used as a notice: its last argument is false, so it cannot be pressed and
    // its result is not looked at.
    ImGuiFullscreen::MenuButton(IconText(ICON_FA_LIGHTBULB, "This Game's Chain Is Not Drawn").c_str(),
                                Tr("Post-processing is off for this game. Turn on Enable Post Processing to draw it."),
                                false);
  }
  // Only the edited interface's own value counts: per game, a chain enabled globally is not this one.
  bool enabled = false;
  // Both parts are needed: the key has to be present in this interface and to be true. A game that
  // merely inherits an enabled chain gets a disabled reload button.
  const bool can_reload = si->GetBoolValue(CHAIN_SECTION, "Enabled", &enabled) && enabled;
  if (ImGuiFullscreen::MenuButton(IconText(ICON_FA_SEARCH, "Reload Shaders").c_str(),
                                  Tr("Reloads the shaders from disk, applying any changes."), can_reload))
  {
    // Only queued here; the work itself waits until the page has given back the settings lock.
    ReloadShadersAfterFrame();
  }

  ImGuiFullscreen::MenuHeading(Tr("Operations"));
  if (ImGuiFullscreen::MenuButton(IconText(ICON_ADD, "Add Shader").c_str(), Tr("Adds a new shader to the chain.")))
    OpenAddShaderDialog();
  if (ImGuiFullscreen::MenuButton(IconText(ICON_FA_TIMES, "Clear Shaders").c_str(),
                                  Tr("Clears a shader from the chain.")))
  {
    OpenClearShadersDialog();
  }

  // Drawn last, since a stage button pressed in it alters the settings and rebuilds the list; no
  // row after it in this frame depends on the old state.
  DrawStageList(si);

  ImGuiFullscreen::EndMenuButtons();
}

} // namespace FullscreenUI
