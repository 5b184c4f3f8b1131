/*
 * Builds the graphics page of a settings window and ties its widgets to stored settings, either
 * the shared ones or one game's file. GraphicsSettingsUi creates the widget tree and records
 * source texts for one translation pass; GraphicsSettingsWidget then fills the option lists, binds
 * the widgets to their keys and registers help from tables keyed by object name. The update slots
 * read the effective setting rather than the widget, so they are connected after the bindings. A
 * renderer or adapter change rebuilds the lists that depend on the adapter, and a capture backend
 * change rebuilds the container list and, through it, the codec lists. Each rebuild cuts the box's
 * connections first, refills it and then attaches it to its setting again.
 */
#include "qt/graphicssettingswidget.h"
#include "qt/settingswindow.h"
#include "qt/settingwidgetbinder.h"

#include "core/arcade/arcade_database.h"
#include "core/host.h"
#include "core/settings.h"
#include "core/system.h"

#include "util/media_capture.h"

#include "common/ini_settings_interface.h"
#include "common/name_table.h"

#include <QtCore/QEvent>
#include <QtGui/QStandardItemModel>
#include <QtWidgets/QAbstractItemView>
#include <QtWidgets/QCheckBox>
#include <QtWidgets/QComboBox>
#include <QtWidgets/QDoubleSpinBox>
#include <QtWidgets/QFormLayout>
#include <QtWidgets/QGridLayout>
#include <QtWidgets/QGroupBox>
#include <QtWidgets/QHBoxLayout>
#include <QtWidgets/QLabel>
#include <QtWidgets/QLineEdit>
#include <QtWidgets/QListView>
#include <QtWidgets/QPushButton>
#include <QtWidgets/QSpacerItem>
#include <QtWidgets/QSpinBox>
#include <QtWidgets/QTabWidget>
#include <QtWidgets/QVBoxLayout>

#include <array>
#include <bit>
#include <span>
#include <cmath>
#include <cstring>
#include <type_traits>
#include <strings.h>

namespace SWB = SettingWidgetBinder;

namespace {

// Context in which retranslateUi looks up the recorded widget texts. It equals the class name that
// tr() uses as its context, and it has to agree with the literal inside PAGE_TEXT, because the
// extraction tool files strings under that literal and a lookup in another context would find
// nothing.
constexpr const char* PAGE_CONTEXT = "GraphicsSettingsWidget";
// Marks supersampling in the data of a multisample item, next to the sample count in the low bits:
// 4 stands for 4x MSAA and 0x80000004 for 4x SSAA. The flag lives only in the list; the settings
// keep the count and the per-sample choice under two separate keys, so it is masked off before a
// count is stored.
constexpr u32 SSAA_BIT = 0x80000000u;
// Bounds the three monitor spin boxes: the two crops run from 0 to 64 and the horizontal position
// from -64 to 64.
constexpr int MONITOR_LIMIT = 64;
// This value and the screenshot quality below feed both the binding of their spin box and the "%1"
// of their help entry, so the recommended text follows when the default changes.
constexpr float DEFAULT_DEPTH_CLEAR_THRESHOLD = 300.0f;
constexpr int DEFAULT_SCREENSHOT_QUALITY = 85;
// The order counts: createArcadeMonitorGroup picks the keys by index, top crop first, bottom crop
// second, horizontal offset third. The restore button treats them as one set, so a key added here
// is also deleted by a restore. The spin box handlers keep these pointers, which stay valid
// because they point to string literals.
constexpr std::array<const char*, 3> MONITOR_KEYS = {"ArcadeMonitorCropTop", "ArcadeMonitorCropBottom",
                                                     "ArcadeMonitorOffsetX"};

// Shared by all instances of the page, and never null: setAdapterListSource puts the device's own
// function back when it is handed a null one, so callers need no check.
GraphicsSettingsWidget::AdapterListSource s_adapter_list_source = &GPUDevice::GetAdapterListForAPI;

// Gives the box of a rebuilt list its list model (the box owns it).
void UseListModel(QComboBox* combo)
{
  // The combo is passed as the model's parent, which is what ties the model's lifetime to the box;
  // setModel by itself does not take ownership. Refill and refillResolutionScales later cast the
  // box's model back to this type, so a box has to pass through here before either of them touches
  // it.
  combo->setModel(new ComboListModel(combo));
}

// Gives a rebuilt list its new items; as a box filled from empty, it then shows the first one.
void Refill(QComboBox* combo, std::span<const ComboListModel::Item> items)
{
  // The cast yields null for a box that still has its standard model. The assertion reports that
  // in debug builds only, so a new rebuilt list must be added to the loop in setupUi.
  ComboListModel* model = qobject_cast<ComboListModel*>(combo->model());
  Q_ASSERT(model);
  model->replaceItems(items);
  // Changing the index can emit currentIndexChanged. Callers therefore disconnect the box before
  // they refill it; otherwise the jump to the first item would be taken for a choice by the user
  // and written over the stored value.
  combo->setCurrentIndex(0);
}

QString Translate(const char* context, const char* text)
{
  // The lookup returns a view, which need not end in a null character, so the length is passed
  // along explicitly. fromUtf8 copies the bytes, and the result does not depend on the view
  // afterwards.
  const std::string_view translated = Host::LookupTranslationString(context, text);
  return QString::fromUtf8(translated.data(), static_cast<qsizetype>(translated.size()));
}

// Display names of the enumerations whose core table has storage names only, translated in
// their contexts.
struct EnumItems
{
  // Translation context of the names below; it has to be the one written in their
  // QT_TRANSLATE_NOOP marks.
  const char* context;
  // An initializer_list only refers to its array. That array lives as long as the object it was
  // written into, which holds for the constants below; an EnumItems built inside a function and
  // returned from it would be left pointing at a dead array.
  std::initializer_list<const char*> names;
};
// Used for the entries of the aspect ratio list and for that box's recommended value in the help,
// so that both show the same translation.
constexpr const char* ASPECT_RATIO_CONTEXT = "DisplayAspectRatio";
// In this and the following lists the position of a name is the numeric value of its enumerator,
// since AddItems appends them in order to an empty box. Inserting a name in the middle would shift
// the meaning of the ones after it.
const EnumItems DEINTERLACING_ITEMS = {
  "DisplayDeinterlacingMode",
  {QT_TRANSLATE_NOOP("DisplayDeinterlacingMode", "Disabled (Flickering)"),
   QT_TRANSLATE_NOOP("DisplayDeinterlacingMode", "Weave (Combing)"),
   QT_TRANSLATE_NOOP("DisplayDeinterlacingMode", "Blend (Blur)"),
   QT_TRANSLATE_NOOP("DisplayDeinterlacingMode", "Adaptive (FastMAD)")}};
const EnumItems CROP_ITEMS = {"DisplayCropMode",
                              {QT_TRANSLATE_NOOP("DisplayCropMode", "None"),
                               QT_TRANSLATE_NOOP("DisplayCropMode", "Only Overscan Area"),
                               QT_TRANSLATE_NOOP("DisplayCropMode", "All Borders")}};
// An example of the position rule: "Nearest-Neighbor" lands at index 0 and "Bilinear (Smooth)" at
// index 2, so index 2 stands for the enumerator with value 2. A new scaling mode belongs at the
// place that its value gives it, not where it reads best.
const EnumItems SCALING_ITEMS = {
  "DisplayScalingMode",
  {QT_TRANSLATE_NOOP("DisplayScalingMode", "Nearest-Neighbor"),
   QT_TRANSLATE_NOOP("DisplayScalingMode", "Nearest-Neighbor (Integer)"),
   QT_TRANSLATE_NOOP("DisplayScalingMode", "Bilinear (Smooth)"),
   QT_TRANSLATE_NOOP("DisplayScalingMode", "Bilinear (Sharp)"),
   QT_TRANSLATE_NOOP("DisplayScalingMode", "Bilinear (Integer)"),
   QT_TRANSLATE_NOOP("DisplayScalingMode", "Snapdragon GSR 1 (SGSR1)"),
   QT_TRANSLATE_NOOP("DisplayScalingMode", "NVIDIA Image Scaling (NIS)"),
   QT_TRANSLATE_NOOP("DisplayScalingMode", "AMD FidelityFX Super Resolution 1 (FSR1)")}};
// The context "Settings" is shared with the rotation and screenshot lists. Equal source texts in
// one context share one translation, so a common word such as "Automatic" cannot be translated
// differently for one of these lists alone.
const EnumItems EXCLUSIVE_FULLSCREEN_ITEMS = {"Settings",
                                              {QT_TRANSLATE_NOOP("Settings", "Automatic"),
                                               QT_TRANSLATE_NOOP("Settings", "Disallowed"),
                                               QT_TRANSLATE_NOOP("Settings", "Allowed")}};
const EnumItems ALIGNMENT_ITEMS = {"DisplayAlignment",
                                   {QT_TRANSLATE_NOOP("DisplayAlignment", "Left / Top"),
                                    QT_TRANSLATE_NOOP("DisplayAlignment", "Center"),
                                    QT_TRANSLATE_NOOP("DisplayAlignment", "Right / Bottom")}};
const EnumItems ROTATION_ITEMS = {"Settings",
                                  {QT_TRANSLATE_NOOP("Settings", "No Rotation"),
                                   QT_TRANSLATE_NOOP("Settings", "Rotate 90° (Clockwise)"),
                                   QT_TRANSLATE_NOOP("Settings", "Rotate 180° (Vertical Flip)"),
                                   QT_TRANSLATE_NOOP("Settings", "Rotate 270° (Clockwise)")}};
const EnumItems SCREENSHOT_SIZE_ITEMS = {"Settings",
                                         {QT_TRANSLATE_NOOP("Settings", "Screen Resolution"),
                                          QT_TRANSLATE_NOOP("Settings", "Internal Resolution"),
                                          QT_TRANSLATE_NOOP("Settings", "Internal Resolution (Aspect Uncorrected)")}};
const EnumItems SCREENSHOT_FORMAT_ITEMS = {"Settings",
                                           {QT_TRANSLATE_NOOP("Settings", "PNG"), QT_TRANSLATE_NOOP("Settings", "JPEG"),
                                            QT_TRANSLATE_NOOP("Settings", "WebP")}};
const EnumItems CAPTURE_BACKEND_ITEMS = {"MediaCapture",
                                         {QT_TRANSLATE_NOOP("MediaCapture", "Media Foundation"),
                                          QT_TRANSLATE_NOOP("MediaCapture", "FFmpeg")}};

void AddItems(QComboBox* combo, const EnumItems& items)
{
  // The names are translated once, when the box is filled. Nothing is attached to the items as
  // data, so an entry is identified by its index alone.
  for (const char* name : items.names)
    combo->addItem(Translate(items.context, name));
}

// Greys out the items of values this build has no back end for; a stored value still shows.
// Values this build has no back end for: not listed, nor reached with the keys or the wheel. The items
// stay, so that indices keep naming values and a stored one still shows.
void HideItems(QComboBox* combo, int first_value_index, std::initializer_list<int> values)
{
  // A combo box starts with a QStandardItemModel and a QListView. If either has been replaced, its
  // cast gives null and the matching step in the loop is skipped, so this has no full effect on
  // boxes that were given a ComboListModel.
  QStandardItemModel* model = qobject_cast<QStandardItemModel*>(combo->model());
  QListView* view = qobject_cast<QListView*>(combo->view());
  for (const int value : values)
  {
    // The row is the enumerator's value plus the number of entries in front of the first value.
    // With first_value_index 1, value 2 is found in row 3; with 0 it is in row 2. item() returns
    // null for a row outside the model, so an entry the list does not have is passed over.
    if (QStandardItem* item = model ? model->item(first_value_index + value) : nullptr)
      item->setEnabled(false);
    // Hiding and disabling do different work. The hidden row is gone from the popup, while the
    // disabled state set above is what keyboard and wheel stepping skips on the closed box.
    // Dropping either one would leave a way to reach the entry.
    if (view)
      view->setRowHidden(first_value_index + value, true);
  }
}

// A stored renderer this build cannot create shows as the one that runs instead; the file keeps it until
// the user picks another.
std::optional<GPURenderer> ParseRendererThatRuns(const char* name)
{
  // An unknown name stays without a value instead of being mapped to a renderer here, which leaves
  // the fallback to the caller; getEffectiveRenderer, for instance, takes Automatic. A known name
  // goes through GetRendererThatRuns, so the list and the enable rules agree on the renderer in
  // use.
  const std::optional<GPURenderer> renderer = Settings::ParseRendererName(name);
  return renderer ? std::optional<GPURenderer>(System::GetRendererThatRuns(*renderer)) : std::nullopt;
}

// Appends one entry for each value from 0 up to, but not including, E::Count, so the index in a
// box that was empty equals the enumerator. The enumeration has to be contiguous and end in Count.
// display_name must give UTF-8 text for each of those values.
template<typename E, typename DisplayName>
void AddEnumItems(QComboBox* combo, DisplayName display_name)
{
  for (size_t i = 0; i < static_cast<size_t>(E::Count); i++)
    combo->addItem(QString::fromUtf8(display_name(static_cast<E>(i))));
}

// The value whose storage name (from the core's getter) equals the text.
template<typename E, const char* (*GetName)(E), size_t Count = static_cast<size_t>(E::Count),
         NameTable::Match Match = NameTable::Match::IgnoreCase>
std::optional<E> ParseByName(const char* text)
{
  // Tries the values in order and returns the first whose storage name matches, so two values with
  // the same name would both read back as the lower one. The template arguments fix the getter at
  // compile time, which leaves a plain function of one string that can be handed to the binder as
  // its parser. The text must not be null, as both comparison functions read it.
  for (size_t i = 0; i < Count; i++)
  {
    const char* name = GetName(static_cast<E>(i));
    if ((Match == NameTable::Match::IgnoreCase) ? (strcasecmp(name, text) == 0) : (std::strcmp(name, text) == 0))
      return static_cast<E>(i);
  }
  // No match gives no value rather than a default; the default is a separate argument of the
  // binding.
  return std::nullopt;
}

// One registered help entry. The recommended value is the page's translation unless a context
// is given ("" for none); `arg` fills its "%1".
struct Help
{
  // Object name of the widget, as given in setupUi. registerHelp finds the widget by this text at
  // run time, so a renamed widget has to be renamed here too; the compiler cannot notice a
  // difference.
  const char* widget;
  const char* title;
  const char* recommended;
  const char* text;
  const char* context = nullptr;
  // Formatted in the shortest general form, so 300.0 put into "%1" gives "300" and 85 put into
  // "%1%" gives "85%". It is optional because most entries have no placeholder to fill.
  std::optional<double> arg = std::nullopt;
};

// Only marks the text for the extraction tool and yields the literal unchanged. The tables are
// static data, set up before a translation can be loaded, so the lookup itself happens later, in
// registerHelp, through tr().
#define PAGE_TEXT(text) QT_TRANSLATE_NOOP("GraphicsSettingsWidget", text)

// An entry whose recommended value is not wrapped in PAGE_TEXT takes that text from another
// translation context and names it in the fifth field, as the renderer does with "GPURenderer". An
// empty context there shows the text untranslated. The order of the entries has no meaning,
// because each one is looked up by its widget name.
const Help RENDERING_HELP[] = {
  {"renderer", PAGE_TEXT("Renderer"), "Automatic",
   PAGE_TEXT("Selects the graphics API used by the host PC. Automatic is recommended and lets Vorlax choose a "
             "supported renderer. Select a specific API only for driver compatibility or troubleshooting."),
   "GPURenderer"},
  {"adapter", PAGE_TEXT("Adapter"), PAGE_TEXT("(Default)"),
   PAGE_TEXT("Selects which host GPU Vorlax uses for hardware rendering. Default is recommended. Choose another "
             "adapter only on a multi-GPU system or for troubleshooting.")},
  {"resolutionScale", PAGE_TEXT("Internal Resolution"), PAGE_TEXT("1x Native"),
   PAGE_TEXT("Controls the resolution used for 3D rendering. 1x Native reproduces the original arcade hardware "
             "output and is the Vorlax default. Higher values sharpen 3D graphics but can expose rendering errors "
             "or change the original appearance.")},
  {"gpuDownsampleMode", PAGE_TEXT("Down-Sampling"), PAGE_TEXT("Disabled"),
   PAGE_TEXT("Reduces an internally upscaled image before presentation. It has no benefit at 1x Native and is "
             "disabled by default.")},
  {"gpuDownsampleScale", PAGE_TEXT("Down-Sampling Display Scale"), PAGE_TEXT("1x"),
   PAGE_TEXT("Controls the final scale used by Box downsampling. 1x returns the upscaled image to the original "
             "hardware resolution.")},
  {"textureFiltering", PAGE_TEXT("Texture Filtering"), "Nearest-Neighbor",
   PAGE_TEXT("Controls filtering for 3D textures. Nearest-Neighbor preserves the original texture sampling and is "
             "the Vorlax default. Smoother filters can blur artwork or create texture seams."),
   "GPUTextureFilter"},
  {"spriteTextureFiltering", PAGE_TEXT("Sprite Texture Filtering"), "Nearest-Neighbor",
   PAGE_TEXT("Controls filtering for sprites, HUD elements, and other 2D artwork. Nearest-Neighbor is recommended to "
             "keep text and overlays sharp."),
   "GPUTextureFilter"},
  {"displayAspectRatio", PAGE_TEXT("Aspect Ratio"), "Auto (Game Native)",
   PAGE_TEXT("Controls the physical shape of the displayed image. Auto uses the game or arcade hardware's native "
             "presentation rules and is recommended. Vorlax may apply hardware-specific aspect handling when raw "
             "pixel dimensions are not the intended display shape."),
   ASPECT_RATIO_CONTEXT},
  {"displayDeinterlacing", PAGE_TEXT("Deinterlacing"), "Disabled",
   PAGE_TEXT("Controls how interlaced video modes are presented. Disabled preserves native behavior and is the "
             "default. Enable a deinterlacing method per game when visible combing or flicker requires it."),
   ""},
  {"displayCropMode", PAGE_TEXT("Crop"), "Only Overscan Area",
   PAGE_TEXT("Controls which programmed border areas are shown. All Borders removes inactive borders and is the "
             "Vorlax default. Only Overscan Area applies a television-safe crop and may remove boot or game "
             "content. None preserves the complete programmed display canvas."),
   "DisplayCropMode"},
  {"displayScaling", PAGE_TEXT("Scaling"), PAGE_TEXT("Bilinear (Smooth)"),
   PAGE_TEXT("Controls how the final image is resized to the host display. Bilinear (Smooth) is recommended for "
             "aspect-correct arcade output and non-square pixels. Nearest-Neighbor is sharper but can produce "
             "uneven pixels at non-integer scales.")},
  {"trueColor", PAGE_TEXT("True Color Rendering"), PAGE_TEXT("Unchecked"),
   PAGE_TEXT("Replaces the original 15-bit color and dithering with higher-precision color. Leave disabled for "
             "hardware-accurate arcade presentation.")},
  {"widescreenHack", PAGE_TEXT("Widescreen Rendering"), PAGE_TEXT("Unchecked"),
   PAGE_TEXT("Expands supported 3D scenes beyond their original aspect ratio. It is disabled by default because it "
             "changes the intended presentation and can reveal missing or incorrect geometry.")},
  {"pgxpEnable", PAGE_TEXT("PGXP Geometry Correction"), PAGE_TEXT("Unchecked"),
   PAGE_TEXT("Optional enhancement for PlayStation-derived 3D graphics. It changes original polygon and texture "
             "behavior and may cause compatibility problems. It is disabled by default in Vorlax.")},
  {"pgxpDepthBuffer", PAGE_TEXT("PGXP Depth Buffer"), PAGE_TEXT("Unchecked"),
   PAGE_TEXT("Optional PGXP enhancement that uses depth data to improve polygon ordering. It only matters while "
             "PGXP Geometry Correction is enabled. Compatibility is limited, so leave it disabled unless a specific "
             "game has been verified.")},
  {"force43For24Bit", PAGE_TEXT("Force 4:3 For FMVs"), PAGE_TEXT("Unchecked"),
   PAGE_TEXT("Forces 24-bit video playback to 4:3. Leave disabled by default because Auto aspect and "
             "hardware-specific rules normally determine the correct presentation.")},
  {"chromaSmoothingFor24Bit", PAGE_TEXT("FMV Chroma Smoothing"), PAGE_TEXT("Unchecked"),
   PAGE_TEXT("Smooths blocky color transitions in full-motion video. This is an optional visual enhancement and is "
             "disabled by default.")},
  {"disableInterlacing", PAGE_TEXT("Disable Interlacing"), PAGE_TEXT("Unchecked"),
   PAGE_TEXT("Forces compatible interlaced modes into progressive output. It can break games that rely on "
             "interlacing and is disabled by default.")},
  {"forceNTSCTimings", PAGE_TEXT("Force NTSC Timings"), PAGE_TEXT("Unchecked"),
   PAGE_TEXT("Forces PAL software to use NTSC timing. This changes game speed and video timing and must remain "
             "disabled unless explicitly required.")},
};

// Covers the Advanced and PGXP tabs. The depth clear threshold passes nullptr as context
// explicitly, because the fields are filled by position and its number comes after the context;
// null still means the page's own translation.
const Help ADVANCED_AND_PGXP_HELP[] = {
  {"fullscreenMode", PAGE_TEXT("Fullscreen Mode"), PAGE_TEXT("Borderless Fullscreen"),
   PAGE_TEXT("Selects borderless fullscreen or a specific exclusive resolution and refresh rate. Borderless "
             "Fullscreen is the Vorlax default and uses the desktop display mode. Choose an exclusive mode only when "
             "required by a display or driver.")},
  {"exclusiveFullscreenControl", PAGE_TEXT("Exclusive Fullscreen Control"), PAGE_TEXT("Automatic"),
   PAGE_TEXT("Controls whether supported renderers may use exclusive fullscreen. Automatic is recommended and lets "
             "Vorlax follow renderer and driver support.")},
  {"displayAlignment", PAGE_TEXT("Screen Position"), "Center",
   PAGE_TEXT("Controls where the arcade image is placed when aspect-correct borders are required. Center is the "
             "Vorlax default."),
   "DisplayAlignment"},
  {"displayRotation", PAGE_TEXT("Rotation"), "No Rotation",
   PAGE_TEXT("Rotates the displayed arcade image. No Rotation is the default; choose another orientation only for "
             "games or cabinets mounted that way."),
   "Settings"},
  {"gpuThread", PAGE_TEXT("Threaded Rendering"), PAGE_TEXT("Checked"),
   PAGE_TEXT("Processes rendering work on a separate thread. It is recommended and enabled by default because it "
             "generally improves performance without changing emulation behavior.")},
  // Off by default, as the core reads the key.
  {"threadedPresentation", PAGE_TEXT("Threaded Presentation"), PAGE_TEXT("Unchecked"),
   PAGE_TEXT("Presents frames on a background thread when fast forwarding or vsync is disabled. This can measurably "
             "improve performance in the Vulkan renderer.")},
  {"disableMailboxPresentation", PAGE_TEXT("Disable Mailbox Presentation"), PAGE_TEXT("Unchecked"),
   PAGE_TEXT("Disables low-latency mailbox presentation and uses a fallback presentation path. This can increase "
             "latency or worsen frame pacing. Leave disabled unless required by a specific GPU driver or display.")},
  {"stretchDisplayVertically", PAGE_TEXT("Stretch Vertically"), PAGE_TEXT("Unchecked"),
   PAGE_TEXT("Stretches the image to fill more of the host window vertically. This overrides the calculated "
             "presentation shape and is disabled by default.")},
  {"blitSwapChain", PAGE_TEXT("Use Blit Swap Chain"), PAGE_TEXT("Unchecked"),
   PAGE_TEXT("Uses a compatibility-oriented presentation path that is generally slower. Leave disabled unless the "
             "normal swap-chain path fails on a specific system.")},
  {"gpuLineDetectMode", PAGE_TEXT("Line Detection"), "Disabled",
   PAGE_TEXT("Attempts to preserve thin polygon lines when rendering above native resolution. It is unnecessary at "
             "1x Native and is disabled by default."),
   ""},
  {"msaaMode", PAGE_TEXT("Multi-Sampling"), PAGE_TEXT("Disabled"),
   PAGE_TEXT("Applies anti-aliasing to internally rendered polygons. It can introduce rendering errors and is "
             "disabled by default.")},
  {"debanding", PAGE_TEXT("True Color Debanding"), PAGE_TEXT("Unchecked"),
   PAGE_TEXT("Reduces visible color banding when True Color Rendering is enabled. It has no effect on the default "
             "hardware-accurate color path.")},
  {"scaledDithering", PAGE_TEXT("Scaled Dithering"), PAGE_TEXT("Checked"),
   PAGE_TEXT("Scales the original dithering pattern with higher internal resolutions. It remains enabled so "
             "dithering behaves consistently when a user raises resolution.")},
  {"useSoftwareRendererForReadbacks", PAGE_TEXT("Software Renderer Readbacks"), PAGE_TEXT("Unchecked"),
   PAGE_TEXT("Uses the software renderer for GPU readbacks to improve compatibility in specific games. It can reduce "
             "performance and is disabled globally.")},
  {"forceRoundedTexcoords", PAGE_TEXT("Round Upscaled Texture Coordinates"), PAGE_TEXT("Unchecked"),
   PAGE_TEXT("Adjusts texture coordinates to reduce seams at higher internal resolutions. It is disabled by default "
             "because it can break effects in some games.")},
  {"accurateBlending", PAGE_TEXT("Accurate Blending"), PAGE_TEXT("Unchecked"),
   PAGE_TEXT("Uses a more accurate but potentially slower blending path. Leave disabled globally and enable it "
             "through a verified per-game compatibility override when necessary.")},
  {"pgxpGeometryTolerance", PAGE_TEXT("Geometry Tolerance"), PAGE_TEXT("-1.00px (Disabled)"),
   PAGE_TEXT("Optional PGXP compatibility workaround that discards corrected geometry beyond the selected offset. It "
             "only matters while PGXP Geometry Correction is enabled; leave it disabled unless a game has verified "
             "geometry issues.")},
  {"pgxpDepthClearThreshold", PAGE_TEXT("Depth Clear Threshold"), PAGE_TEXT("%1"),
   PAGE_TEXT("Optional PGXP depth-buffer compatibility threshold. It only matters while PGXP Geometry Correction and "
             "PGXP Depth Buffer are enabled; adjust it only for a verified game."),
   nullptr, DEFAULT_DEPTH_CLEAR_THRESHOLD},
  {"pgxpTextureCorrection", PAGE_TEXT("Perspective Correct Textures"), PAGE_TEXT("Checked"),
   PAGE_TEXT("Optional PGXP enhancement that applies perspective-correct texture coordinates. It only matters while "
             "PGXP Geometry Correction is enabled and may cause compatibility problems.")},
  {"pgxpColorCorrection", PAGE_TEXT("Perspective Correct Colors"), PAGE_TEXT("Unchecked"),
   PAGE_TEXT("Optional PGXP enhancement that applies perspective-correct vertex colors. It only matters while PGXP "
             "Geometry Correction and Perspective Correct Textures are enabled, and can cause rendering errors.")},
  {"pgxpCulling", PAGE_TEXT("Culling Correction"), PAGE_TEXT("Checked"),
   PAGE_TEXT("Optional PGXP enhancement that increases polygon-culling precision. It only matters while PGXP "
             "Geometry Correction is enabled and can reduce holes in geometry.")},
  {"pgxpPreserveProjPrecision", PAGE_TEXT("Preserve Projection Precision"), PAGE_TEXT("Unchecked"),
   PAGE_TEXT("Optional PGXP enhancement that preserves additional post-projection precision. It only matters while "
             "PGXP Geometry Correction is enabled and is game-dependent.")},
  {"pgxpCPU", PAGE_TEXT("CPU Mode"), PAGE_TEXT("Unchecked"),
   PAGE_TEXT("Optional PGXP compatibility mode that applies correction to all CPU instructions. It only matters while "
             "PGXP Geometry Correction is enabled and has a high performance cost.")},
  {"pgxpVertexCache", PAGE_TEXT("Vertex Cache"), PAGE_TEXT("Unchecked"),
   PAGE_TEXT("Optional PGXP compatibility workaround that resolves data from screen-space vertex positions. It only "
             "matters while PGXP Geometry Correction is enabled and generally provides no benefit.")},
  {"pgxpDisableOn2DPolygons", PAGE_TEXT("Disable on 2D Polygons"), PAGE_TEXT("Unchecked"),
   PAGE_TEXT("Optional PGXP compatibility workaround that uses native coordinates for 2D polygons. It only matters "
             "while PGXP Geometry Correction is enabled and should remain disabled unless a game's 2D elements are "
             "misaligned.")},
};

// The screenshot quality entry shows how a number and a literal percent sign combine: only "%1" is
// a placeholder in "%1%", so the second sign stays in the result.
const Help OSD_AND_CAPTURE_HELP[] = {
  {"osdScale", PAGE_TEXT("OSD Scale"), PAGE_TEXT("100%"),
   PAGE_TEXT("Changes the size at which on-screen elements, including status and messages are displayed.")},
  {"showOSDMessages", PAGE_TEXT("Show OSD Messages"), PAGE_TEXT("Checked"),
   PAGE_TEXT("Shows on-screen-display messages when events occur such as save states being created/loaded, "
             "screenshots being taken, etc.")},
  {"showResolution", PAGE_TEXT("Show Resolution"), PAGE_TEXT("Unchecked"),
   PAGE_TEXT("Shows the resolution of the game in the top-right corner of the display.")},
  {"showSpeed", PAGE_TEXT("Show Emulation Speed"), PAGE_TEXT("Unchecked"),
   PAGE_TEXT("Shows the current emulation speed of the system in the top-right corner of the display as a "
             "percentage.")},
  {"showFPS", PAGE_TEXT("Show FPS"), PAGE_TEXT("Unchecked"),
   PAGE_TEXT("Shows the internal frame rate of the game in the top-right corner of the display.")},
  {"showCPU", PAGE_TEXT("Show CPU Usage"), PAGE_TEXT("Unchecked"),
   PAGE_TEXT("Shows the host's CPU usage based on threads in the top-right corner of the display. This does not "
             "display the emulated system CPU's usage. If a value close to 100% is being displayed, this means your "
             "host's CPU is likely the bottleneck. In this case, you should reduce enhancement-related settings such "
             "as overclocking.")},
  {"showGPU", PAGE_TEXT("Show GPU Usage"), PAGE_TEXT("Unchecked"),
   PAGE_TEXT("Shows the host's GPU usage in the top-right corner of the display.")},
  {"showGPUStatistics", PAGE_TEXT("Show GPU Statistics"), PAGE_TEXT("Unchecked"),
   PAGE_TEXT("Shows information about the emulated GPU in the top-right corner of the display.")},
  {"showLatencyStatistics", PAGE_TEXT("Show Latency Statistics"), PAGE_TEXT("Unchecked"),
   PAGE_TEXT("Shows information about input and audio latency in the top-right corner of the display.")},
  {"showFrameTimes", PAGE_TEXT("Show Frame Times"), PAGE_TEXT("Unchecked"),
   PAGE_TEXT("Shows the history of frame rendering times as a graph in the top-right corner of the display.")},
  {"showInput", PAGE_TEXT("Show Controller Input"), PAGE_TEXT("Unchecked"),
   PAGE_TEXT("Shows the current controller state of the system in the bottom-left corner of the display.")},
  {"showSettings", PAGE_TEXT("Show Settings"), PAGE_TEXT("Unchecked"),
   PAGE_TEXT("Shows a summary of current settings in the bottom-right corner of the display.")},
  {"showStatusIndicators", PAGE_TEXT("Show Status Indicators"), PAGE_TEXT("Checked"),
   PAGE_TEXT("Shows indicators on screen when the system is not running in its \"normal\" state. For example, fast "
             "forwarding, or being paused.")},
  {"screenshotSize", PAGE_TEXT("Screenshot Size"), PAGE_TEXT("Screen Resolution"),
   PAGE_TEXT("Determines the resolution at which screenshots will be saved. Internal resolutions preserve more "
             "detail at the cost of file size.")},
  {"screenshotFormat", PAGE_TEXT("Screenshot Format"), PAGE_TEXT("PNG"),
   PAGE_TEXT("Selects the format which will be used to save screenshots. JPEG produces smaller files, but loses "
             "detail.")},
  {"screenshotQuality", PAGE_TEXT("Screenshot Quality"), PAGE_TEXT("%1%"),
   PAGE_TEXT("Selects the quality at which screenshots will be compressed. Higher values preserve more detail for "
             "JPEG, and reduce file size for PNG."),
   nullptr, DEFAULT_SCREENSHOT_QUALITY},
  {"mediaCaptureBackend", PAGE_TEXT("Backend"), "Media Foundation",
   PAGE_TEXT("Selects the framework that is used to encode video/audio."), "MediaCapture"},
  {"captureContainer", PAGE_TEXT("Container"), PAGE_TEXT("MP4"),
   PAGE_TEXT("Determines the file format used to contain the captured audio/video")},
  {"videoCaptureCodec", PAGE_TEXT("Video Codec"), PAGE_TEXT("Default"),
   PAGE_TEXT("Selects which Video Codec to be used for Video Capture. <b>If unsure, leave it on default.<b>")},
  {"videoCaptureBitrate", PAGE_TEXT("Video Bitrate"), PAGE_TEXT("6000 kbps"),
   PAGE_TEXT("Sets the video bitrate to be used. Larger bitrate generally yields better video quality at the cost "
             "of larger resulting file size.")},
  {"videoCaptureResolutionAuto", PAGE_TEXT("Automatic Resolution"), PAGE_TEXT("Unchecked"),
   PAGE_TEXT("When checked, the video capture resolution will follows the internal resolution of the running game. "
             "<b>Be careful when using this setting especially when you are upscaling, as higher internal "
             "resolutions (above 4x) can cause system slowdown.</b>")},
  {"enableVideoCaptureArguments", PAGE_TEXT("Enable Extra Video Arguments"), PAGE_TEXT("Unchecked"),
   PAGE_TEXT("Allows you to pass arguments to the selected video codec.")},
  {"videoCaptureArguments", PAGE_TEXT("Extra Video Arguments"), PAGE_TEXT("Empty"),
   PAGE_TEXT("Parameters passed to the selected video codec.<br><b>You must use '=' to separate key from value and "
             "':' to separate two pairs from each other.</b><br>For example: \"crf = 21 : preset = veryfast\"")},
  {"audioCaptureCodec", PAGE_TEXT("Audio Codec"), PAGE_TEXT("Default"),
   PAGE_TEXT("Selects which Audio Codec to be used for Video Capture. <b>If unsure, leave it on default.<b>")},
  {"audioCaptureBitrate", PAGE_TEXT("Audio Bitrate"), PAGE_TEXT("160 kbps"),
   PAGE_TEXT("Sets the audio bitrate to be used.")},
  {"enableAudioCaptureArguments", PAGE_TEXT("Enable Extra Audio Arguments"), PAGE_TEXT("Unchecked"),
   PAGE_TEXT("Allows you to pass arguments to the selected audio codec.")},
  {"audioCaptureArguments", PAGE_TEXT("Extra Audio Arguments"), PAGE_TEXT("Empty"),
   PAGE_TEXT("Parameters passed to the selected audio codec.<br><b>You must use '=' to separate key from value and "
             "':' to separate two pairs from each other.</b><br>For example: \"compression_level = 4 : joint_stereo = "
             "1\"")},
};

// The two size threshold entries repeat title and text on purpose of the lookup: width and height
// are separate spin boxes, and an entry describes exactly one widget.
const Help REPLACEMENT_AND_DEBUG_HELP[] = {
  {"vramWriteReplacement", PAGE_TEXT("Enable VRAM Write Replacement"), PAGE_TEXT("Unchecked"),
   PAGE_TEXT("Enables the replacement of background textures in supported games. <strong>This is not general texture "
             "replacement.</strong>")},
  {"preloadTextureReplacements", PAGE_TEXT("Preload Texture Replacements"), PAGE_TEXT("Unchecked"),
   PAGE_TEXT("Loads all replacement texture to RAM, reducing stuttering at runtime.")},
  {"useOldMDECRoutines", PAGE_TEXT("Use Old MDEC Routines"), PAGE_TEXT("Unchecked"),
   PAGE_TEXT("Enables the older, less accurate MDEC decoding routines. May be required for old replacement "
             "backgrounds to match/load.")},
  {"setVRAMWriteAlphaChannel", PAGE_TEXT("Set Alpha Channel"), PAGE_TEXT("Checked"),
   PAGE_TEXT("Clears the mask/transparency bit in VRAM write dumps.")},
  {"vramWriteDumping", PAGE_TEXT("Enable VRAM Write Dumping"), PAGE_TEXT("Unchecked"),
   PAGE_TEXT("Writes backgrounds that can be replaced to the dump directory.")},
  {"minDumpedVRAMWriteWidth", PAGE_TEXT("Dump Size Threshold"), PAGE_TEXT("128px"),
   PAGE_TEXT("Determines the threshold that triggers a VRAM write to be dumped.")},
  {"minDumpedVRAMWriteHeight", PAGE_TEXT("Dump Size Threshold"), PAGE_TEXT("128px"),
   PAGE_TEXT("Determines the threshold that triggers a VRAM write to be dumped.")},
  {"gpuWireframeMode", PAGE_TEXT("Wireframe Mode"), PAGE_TEXT("Disabled"),
   PAGE_TEXT("Draws a wireframe outline of the triangles rendered by the console's GPU, either as a replacement or an "
             "overlay.")},
  {"useDebugDevice", PAGE_TEXT("Use Debug Device"), PAGE_TEXT("Unchecked"),
   PAGE_TEXT("Enable debugging when supported by the host's renderer API. <strong>Only for developer use.</strong>")},
  {"disableShaderCache", PAGE_TEXT("Disable Shader Cache"), PAGE_TEXT("Unchecked"),
   PAGE_TEXT("Forces shaders to be compiled for every run of the program. <strong>Only for developer use.</strong>")},
  {"disableDualSource", PAGE_TEXT("Disable Dual-Source Blending"), PAGE_TEXT("Unchecked"),
   PAGE_TEXT("Prevents dual-source blending from being used. Useful for testing broken graphics drivers. "
             "<strong>Only for developer use.</strong>")},
  {"disableFramebufferFetch", PAGE_TEXT("Disable Framebuffer Fetch"), PAGE_TEXT("Unchecked"),
   PAGE_TEXT("Prevents the framebuffer fetch extensions from being used. Useful for testing broken graphics "
             "drivers. <strong>Only for developer use.</strong>")},
  {"disableTextureBuffers", PAGE_TEXT("Disable Texture Buffers"), PAGE_TEXT("Unchecked"),
   PAGE_TEXT("Forces VRAM updates through texture updates, instead of texture buffers and draws. Useful for testing "
             "broken graphics drivers. <strong>Only for developer use.</strong>")},
  {"disableTextureCopyToSelf", PAGE_TEXT("Disable Texture Copies To Self"), PAGE_TEXT("Unchecked"),
   PAGE_TEXT("Disables the use of self-copy updates for the VRAM texture. Useful for testing broken graphics "
             "drivers. <strong>Only for developer use.</strong>")},
  {"disableMemoryImport", PAGE_TEXT("Disable Memory Import"), PAGE_TEXT("Unchecked"),
   PAGE_TEXT("Disables the use of host memory importing. Useful for testing broken graphics drivers. <strong>Only "
             "for developer use.</strong>")},
  {"disableRasterOrderViews", PAGE_TEXT("Disable Rasterizer Order Views"), PAGE_TEXT("Unchecked"),
   PAGE_TEXT("Disables the use of rasterizer order views. Useful for testing broken graphics drivers. <strong>Only "
             "for developer use.</strong>")},
};

// Check boxes bound as booleans, in binding order.
struct BoolBinding
{
  // Object name of the check box. BindBools searches for a QCheckBox of this name, so the name of
  // another kind of widget would not be found.
  const char* widget;
  const char* section;
  // Key as it stands in the settings file. It often differs from the widget name, as with
  // "gpuThread" and "UseThread", and renaming it would cut users off from the value they have
  // stored.
  const char* key;
  // Used while no value is stored. The update slots read some of the same keys with a default of
  // their own, so a change here has to be repeated there, or a box and the widgets that depend on
  // it would disagree on a fresh configuration.
  bool default_value;
};

// Grouped by the tab that shows the boxes, not by the settings section: "pgxpDepthBuffer" is here
// because its box sits on the Rendering tab, and "force43For24Bit" is stored under "Display" while
// its neighbours are under "GPU".
const BoolBinding RENDERING_BOOLS[] = {
  {"trueColor", "GPU", "TrueColor", false},
  {"disableInterlacing", "GPU", "DisableInterlacing", false},
  {"pgxpEnable", "GPU", "PGXPEnable", false},
  {"pgxpDepthBuffer", "GPU", "PGXPDepthBuffer", false},
  {"force43For24Bit", "Display", "Force4_3For24Bit", false},
  {"chromaSmoothingFor24Bit", "GPU", "ChromaSmoothing24Bit", false},
  {"forceNTSCTimings", "GPU", "ForceNTSCTimings", false},
};

const BoolBinding PRESENTATION_BOOLS[] = {
  {"gpuThread", "GPU", "UseThread", true},
  {"threadedPresentation", "GPU", "ThreadedPresentation", false},
  {"disableMailboxPresentation", "Display", "DisableMailboxPresentation", false},
  {"stretchDisplayVertically", "Display", "StretchVertically", false},
  {"blitSwapChain", "Display", "UseBlitSwapChain", false},
};

const BoolBinding ADVANCED_RENDERING_BOOLS[] = {
  {"debanding", "GPU", "Debanding", false},
  {"scaledDithering", "GPU", "ScaledDithering", true},
  {"useSoftwareRendererForReadbacks", "GPU", "UseSoftwareRendererForReadbacks", false},
  {"forceRoundedTexcoords", "GPU", "ForceRoundTextureCoordinates", false},
  {"accurateBlending", "GPU", "AccurateBlending", false},
};

// updatePGXPSettingsEnabled reads "PGXPTextureCorrection" with the same default of true. While
// neither file has the key, the box is shown checked and the colour correction that depends on it
// can be enabled.
const BoolBinding PGXP_BOOLS[] = {
  {"pgxpTextureCorrection", "GPU", "PGXPTextureCorrection", true},
  {"pgxpColorCorrection", "GPU", "PGXPColorCorrection", false},
  {"pgxpCulling", "GPU", "PGXPCulling", true},
  {"pgxpPreserveProjPrecision", "GPU", "PGXPPreserveProjFP", false},
  {"pgxpCPU", "GPU", "PGXPCPU", false},
  {"pgxpVertexCache", "GPU", "PGXPVertexCache", false},
  {"pgxpDisableOn2DPolygons", "GPU", "PGXPDisableOn2DPolygons", false},
};

// Two keys here do not follow their widget: "showInput" is stored as "ShowInputs" and
// "showSettings" as "ShowEnhancements". Look for the stored key, not for the widget name, when
// tracing where a value is used.
const BoolBinding OSD_BOOLS[] = {
  {"showOSDMessages", "Display", "ShowOSDMessages", true},
  {"showFPS", "Display", "ShowFPS", false},
  {"showSpeed", "Display", "ShowSpeed", false},
  {"showResolution", "Display", "ShowResolution", false},
  {"showCPU", "Display", "ShowCPU", false},
  {"showGPU", "Display", "ShowGPU", false},
  {"showInput", "Display", "ShowInputs", false},
  {"showGPUStatistics", "Display", "ShowGPUStatistics", false},
  {"showLatencyStatistics", "Display", "ShowLatencyStatistics", false},
  {"showStatusIndicators", "Display", "ShowStatusIndicators", true},
  {"showFrameTimes", "Display", "ShowFrameTimes", false},
  {"showSettings", "Display", "ShowEnhancements", false},
};

// The MDEC option is stored under "Hacks" although it is shown with the texture replacements,
// which is why the section is given per row and not once per table.
const BoolBinding TEXTURE_REPLACEMENT_BOOLS[] = {
  {"vramWriteReplacement", "TextureReplacements", "EnableVRAMWriteReplacements", false},
  {"preloadTextureReplacements", "TextureReplacements", "PreloadTextures", false},
  {"useOldMDECRoutines", "Hacks", "UseOldMDECRoutines", false},
  {"vramWriteDumping", "TextureReplacements", "DumpVRAMWrites", false},
  {"setVRAMWriteAlphaChannel", "TextureReplacements", "DumpVRAMWriteForceAlphaChannel", true},
};

const BoolBinding DEVICE_BOOLS[] = {
  {"useDebugDevice", "GPU", "UseDebugDevice", false},
  {"disableShaderCache", "GPU", "DisableShaderCache", false},
  {"disableDualSource", "GPU", "DisableDualSourceBlend", false},
  {"disableFramebufferFetch", "GPU", "DisableFramebufferFetch", false},
  {"disableTextureBuffers", "GPU", "DisableTextureBuffers", false},
  {"disableTextureCopyToSelf", "GPU", "DisableTextureCopyToSelf", false},
  {"disableMemoryImport", "GPU", "DisableMemoryImport", false},
  {"disableRasterOrderViews", "GPU", "DisableRasterOrderViews", false},
};

// Binds a table of check boxes in one go. The search for each name covers children at any depth,
// so the whole page can be passed and the tabs need not be known here. The interface is handed on
// unchanged; it selects whether a game's values or the shared ones are edited, and it is null when
// there is no game file.
void BindBools(SettingsInterface* sif, const QWidget* page, std::span<const BoolBinding> bindings)
{
  for (const BoolBinding& binding : bindings)
  {
    SWB::BindWidgetToBoolSetting(sif, page->findChild<QCheckBox*>(QLatin1String(binding.widget)), binding.section,
                                 binding.key, binding.default_value);
  }
}

} // namespace

// Records a text without showing it; retranslateUi applies the whole list at the end of setupUi
// and can do so again in another language, because the untranslated source is what is kept. The
// entry holds a plain pointer to its object, so a registered widget must live as long as the list.
void GraphicsSettingsUi::setText(QObject* object, TextKind kind, const char* text)
{
  m_texts.push_back(SourceText{object, kind, text});
}

// Creates a child widget, names it and registers its text if there is one. The name matters beyond
// debugging: bindings and help entries find their widgets by it. The parent owns the result.
template<typename T>
T* GraphicsSettingsUi::make(QWidget* parent, const char* name, const char* text)
{
  T* widget = new T(parent);
  widget->setObjectName(QString::fromLatin1(name));
  // A group box shows its text as a title and is neither a label nor a button, so its entry needs
  // a kind of its own; as TextKind::Text it would match neither cast in retranslateUi and remain
  // blank.
  if (text)
    setText(widget, std::is_same_v<T, QGroupBox> ? TextKind::Title : TextKind::Text, text);
  return widget;
}

// Lays check boxes out in two columns, filled row by row, and adds the grid to the form as one row
// across both columns. The boxes are not returned; callers that need one afterwards look it up by
// name.
void GraphicsSettingsUi::addCheckBoxGrid(QFormLayout* form, QWidget* parent, const char* name,
                                         std::initializer_list<std::pair<const char*, const char*>> boxes)
{
  QGridLayout* grid = new QGridLayout();
  grid->setObjectName(QString::fromLatin1(name));
  int index = 0;
  for (const auto& [box_name, text] : boxes)
  {
    // The fifth box has index 4 and so goes to row 2, column 0; the sixth, index 5, goes beside it
    // in column 1. An odd count leaves the last right-hand cell empty.
    grid->addWidget(make<QCheckBox>(parent, box_name, text), index / 2, index % 2);
    index++;
  }
  form->addRow(grid);
}

void GraphicsSettingsUi::setupUi(QWidget* form)
{
  // retranslateUi sets the title of this form and walks the list cleared below, so both have to be
  // in order before the first widget is made. Clearing keeps entries of an earlier call from
  // pointing at widgets that are gone.
  m_form = form;
  m_texts.clear();
  form->resize(584, 450);
  // Passes the object through with its own static type, so creating, naming and storing can be one
  // expression.
  const auto named = [](auto* object, const char* name) {
    object->setObjectName(QString::fromLatin1(name));
    return object;
  };
  // A tab page with one vertical layout; the group boxes follow, then a spacer.
  const auto add_tab = [&](const char* name, const char* title, const char* layout_name, bool zero_top) {
    // Created without a parent, since addTab hands the page over to the tab widget. The tab's
    // title is left empty here and is set later through the registered text.
    QWidget* page = named(new QWidget(), name);
    tabs->addTab(page, QString());
    setText(page, TextKind::Tab, title);
    QVBoxLayout* layout = named(new QVBoxLayout(page), layout_name);
    // The side and bottom margins are removed. The top one is either removed too or kept as the
    // style set it, which the tabs whose first group box has a title ask for with zero_top false.
    layout->setContentsMargins(0, zero_top ? 0 : layout->contentsMargins().top(), 0, 0);
    return std::make_pair(page, layout);
  };
  const auto form_in = [&](QGroupBox* group, const char* name) { return named(new QFormLayout(group), name); };
  const auto hbox = [&](const char* name) { return named(new QHBoxLayout(), name); };
  const auto spacer = [](QVBoxLayout* layout) {
    // An expanding item that takes up the free height below the group boxes, so they stay at the
    // top. It must remain the last item of the layout: createArcadeMonitorGroup inserts its group
    // one place before the end.
    layout->addItem(new QSpacerItem(20, 40, QSizePolicy::Minimum, QSizePolicy::Expanding));
  };
  // Sets the range at creation, before a value is bound. A new spin box accepts 0 to 99 and clamps
  // what it is given, so a bound value such as 6000 kbps would otherwise be shown as 99.
  const auto spin = [&](QWidget* parent, const char* name, int minimum, int maximum, const char* suffix = nullptr) {
    QSpinBox* box = make<QSpinBox>(parent, name);
    box->setRange(minimum, maximum);
    if (suffix)
      setText(box, TextKind::Suffix, suffix);
    return box;
  };

  QVBoxLayout* outer = named(new QVBoxLayout(form), "verticalLayout_3");
  outer->setContentsMargins(0, 0, 0, 0);
  QGroupBox* top = make<QGroupBox>(form, "groupBox_3");
  outer->addWidget(top);
  QFormLayout* top_form = form_in(top, "formLayout");
  renderer = make<QComboBox>(top, "renderer");
  top_form->addRow(make<QLabel>(top, "label", "Renderer:"), renderer);
  adapter = make<QComboBox>(top, "adapter");
  top_form->addRow(make<QLabel>(top, "label_5", "Adapter:"), adapter);

  // Tabs are appended in the order of the blocks below, and the page later addresses some of them
  // through constants such as PGXP_TAB and DEBUG_TAB. Moving or inserting a block therefore
  // requires changing those constants as well.
  tabs = make<QTabWidget>(form, "tabs");
  tabs->setDocumentMode(true);
  outer->addWidget(tabs);

  // 0: Rendering
  {
    auto [page, layout] = add_tab("basicTab", "Rendering", "verticalLayout_4", true);
    basicTab = page;
    // Kept so that a game's monitor group can be inserted into this tab after the page has been
    // built.
    verticalLayout_4 = layout;
    QGroupBox* group = make<QGroupBox>(page, "groupBox_6");
    layout->addWidget(group);
    QFormLayout* rows = form_in(group, "formLayout_2");
    resolutionScaleLabel = make<QLabel>(group, "resolutionScaleLabel", "Internal Resolution:");
    resolutionScale = make<QComboBox>(group, "resolutionScale");
    rows->addRow(resolutionScaleLabel, resolutionScale);
    gpuDownsampleLabel = make<QLabel>(group, "gpuDownsampleLabel", "Down-Sampling:");
    // Kept as a member because onDownsampleModeChanged takes the scale spin box out of this row
    // and puts it back, depending on the mode.
    gpuDownsampleLayout = hbox("gpuDownsampleLayout");
    gpuDownsampleMode = make<QComboBox>(group, "gpuDownsampleMode");
    gpuDownsampleScale = spin(group, "gpuDownsampleScale", 1, 16, "x");
    gpuDownsampleScale->setMinimumWidth(36);
    gpuDownsampleLayout->addWidget(gpuDownsampleMode, 1);
    gpuDownsampleLayout->addWidget(gpuDownsampleScale);
    rows->addRow(gpuDownsampleLabel, gpuDownsampleLayout);
    textureFilteringLabel = make<QLabel>(group, "textureFilteringLabel", "Texture Filtering:");
    textureFiltering = make<QComboBox>(group, "textureFiltering");
    rows->addRow(textureFilteringLabel, textureFiltering);
    spriteTextureFiltering = make<QComboBox>(group, "spriteTextureFiltering");
    rows->addRow(make<QLabel>(group, "label_9", "Sprite Texture Filtering:"), spriteTextureFiltering);
    QHBoxLayout* aspect = hbox("horizontalLayout_2");
    displayAspectRatio = make<QComboBox>(group, "displayAspectRatio");
    // The two numbers and the colon between them show only while the custom ratio is in effect;
    // onAspectRatioChanged hides and shows the three together. Both start at 1, which rules out a
    // zero denominator.
    customAspectRatioNumerator = spin(group, "customAspectRatioNumerator", 1, 9999);
    customAspectRatioSeparator = make<QLabel>(group, "customAspectRatioSeparator", ":");
    customAspectRatioDenominator = spin(group, "customAspectRatioDenominator", 1, 9999);
    aspect->addWidget(displayAspectRatio, 1);
    aspect->addWidget(customAspectRatioNumerator);
    aspect->addWidget(customAspectRatioSeparator);
    aspect->addWidget(customAspectRatioDenominator);
    rows->addRow(make<QLabel>(group, "label_6", "Aspect Ratio:"), aspect);
    displayDeinterlacing = make<QComboBox>(group, "displayDeinterlacing");
    rows->addRow(make<QLabel>(group, "label_3", "Deinterlacing:"), displayDeinterlacing);
    displayCropMode = make<QComboBox>(group, "displayCropMode");
    rows->addRow(make<QLabel>(group, "label_7", "Crop:"), displayCropMode);
    displayScaling = make<QComboBox>(group, "displayScaling");
    rows->addRow(make<QLabel>(group, "label_8", "Scaling:"), displayScaling);
    addCheckBoxGrid(rows, group, "gridLayout_2",
                    {{"trueColor", "True Color Rendering"},
                     {"widescreenHack", "Widescreen Rendering"},
                     {"pgxpEnable", "PGXP Geometry Correction"},
                     {"pgxpDepthBuffer", "PGXP Depth Buffer (Low Compatibility)"},
                     {"force43For24Bit", "Force 4:3 For FMVs"},
                     {"chromaSmoothingFor24Bit", "FMV Chroma Smoothing"},
                     {"disableInterlacing", "Disable Interlacing"},
                     {"forceNTSCTimings", "Force NTSC Timings"}});
    // The grid call above created these boxes, so they can be fetched only after it. Only the ones
    // that later code enables, disables or connects get a member; the others are reached by name
    // through the binding tables.
    trueColor = group->findChild<QCheckBox*>(QStringLiteral("trueColor"));
    pgxpEnable = group->findChild<QCheckBox*>(QStringLiteral("pgxpEnable"));
    pgxpDepthBuffer = group->findChild<QCheckBox*>(QStringLiteral("pgxpDepthBuffer"));
    spacer(layout);
  }

  // 1: Advanced
  {
    auto [page, layout] = add_tab("advancedTab", "Advanced", "verticalLayout", false);
    QGroupBox* display = make<QGroupBox>(page, "groupBox_2", "Display Options");
    layout->addWidget(display);
    QFormLayout* display_rows = form_in(display, "formLayout_7");
    // This label heads a row with two boxes, the fullscreen mode and the exclusive control, which
    // are enabled under different conditions. updateRendererDependentOptions gives the label a
    // condition of its own for that reason.
    exclusiveFullscreenLabel = make<QLabel>(display, "exclusiveFullscreenLabel", "Exclusive Fullscreen:");
    QHBoxLayout* fullscreen = hbox("horizontalLayout_8");
    fullscreenMode = make<QComboBox>(display, "fullscreenMode");
    exclusiveFullscreenControl = make<QComboBox>(display, "exclusiveFullscreenControl");
    fullscreen->addWidget(fullscreenMode);
    fullscreen->addWidget(exclusiveFullscreenControl);
    display_rows->addRow(exclusiveFullscreenLabel, fullscreen);
    QHBoxLayout* position = hbox("horizontalLayout");
    displayAlignment = make<QComboBox>(display, "displayAlignment");
    displayRotation = make<QComboBox>(display, "displayRotation");
    position->addWidget(displayAlignment);
    position->addWidget(displayRotation);
    display_rows->addRow(make<QLabel>(display, "label_11", "Screen Position:"), position);
    addCheckBoxGrid(display_rows, display, "advancedDisplayOptionsLayout",
                    {{"disableMailboxPresentation", "Disable Mailbox Presentation"},
                     {"threadedPresentation", "Threaded Presentation"},
                     {"stretchDisplayVertically", "Stretch Vertically"},
                     {"blitSwapChain", "Use Blit Swap Chain"}});
    threadedPresentation = display->findChild<QCheckBox*>(QStringLiteral("threadedPresentation"));
    blitSwapChain = display->findChild<QCheckBox*>(QStringLiteral("blitSwapChain"));

    QGroupBox* rendering = make<QGroupBox>(page, "groupBox", "Rendering Options");
    layout->addWidget(rendering);
    QFormLayout* rendering_rows = form_in(rendering, "formLayout_6");
    msaaModeLabel = make<QLabel>(rendering, "msaaModeLabel", "Multi-Sampling:");
    msaaMode = make<QComboBox>(rendering, "msaaMode");
    rendering_rows->addRow(msaaModeLabel, msaaMode);
    gpuLineDetectModeLabel = make<QLabel>(rendering, "gpuLineDetectModeLabel", "Line Detection:");
    gpuLineDetectMode = make<QComboBox>(rendering, "gpuLineDetectMode");
    rendering_rows->addRow(gpuLineDetectModeLabel, gpuLineDetectMode);
    addCheckBoxGrid(rendering_rows, rendering, "gridLayout_5",
                    {{"debanding", "True Color Debanding"},
                     {"scaledDithering", "Scaled Dithering"},
                     {"accurateBlending", "Accurate Blending"},
                     {"forceRoundedTexcoords", "Round Upscaled Texture Coordinates"},
                     {"gpuThread", "Threaded Rendering"},
                     {"useSoftwareRendererForReadbacks", "Software Renderer Readbacks"}});
    // Searches within this group only. The names are spelled as in the list just above; a
    // differing name would give a null member, which would show up only when the member is used.
    const auto box = [rendering](const char* name) { return rendering->findChild<QCheckBox*>(QLatin1String(name)); };
    debanding = box("debanding");
    scaledDithering = box("scaledDithering");
    accurateBlending = box("accurateBlending");
    forceRoundedTexcoords = box("forceRoundedTexcoords");
    gpuThread = box("gpuThread");
    useSoftwareRendererForReadbacks = box("useSoftwareRendererForReadbacks");
    spacer(layout);
  }

  // 2: PGXP
  {
    auto [page, layout] = add_tab("pgxpTab", "PGXP", "verticalLayout_5", true);
    // Kept so that updatePGXPSettingsEnabled can disable the page as a whole.
    pgxpTab = page;
    QGroupBox* group = make<QGroupBox>(page, "groupBox_7");
    layout->addWidget(group);
    QFormLayout* rows = form_in(group, "formLayout_4");
    pgxpGeometryToleranceLabel = make<QLabel>(group, "pgxpGeometryToleranceLabel", "Geometry Tolerance:");
    pgxpGeometryTolerance = make<QDoubleSpinBox>(group, "pgxpGeometryTolerance");
    // The lower bound is the bound default of -1, which the help text calls disabled. A range
    // starting at 0 would clamp it and turn the disabled state into a tolerance of 0.
    pgxpGeometryTolerance->setRange(-1.0, 100.0);
    pgxpGeometryTolerance->setSingleStep(0.25);
    setText(pgxpGeometryTolerance, TextKind::Suffix, "px");
    rows->addRow(pgxpGeometryToleranceLabel, pgxpGeometryTolerance);
    pgxpDepthClearThresholdLabel = make<QLabel>(group, "pgxpDepthClearThresholdLabel", "Depth Clear Threshold:");
    pgxpDepthClearThreshold = make<QDoubleSpinBox>(group, "pgxpDepthClearThreshold");
    // The range has to contain the default of 300, which lies above the 99.99 that a new double
    // spin box allows.
    pgxpDepthClearThreshold->setRange(0.0, 4096.0);
    rows->addRow(pgxpDepthClearThresholdLabel, pgxpDepthClearThreshold);
    addCheckBoxGrid(rows, group, "gridLayout",
                    {{"pgxpTextureCorrection", "Perspective Correct Textures"},
                     {"pgxpColorCorrection", "Perspective Correct Colors"},
                     {"pgxpCulling", "Culling Correction"},
                     {"pgxpPreserveProjPrecision", "Preserve Projection Precision"},
                     {"pgxpCPU", "CPU Mode"},
                     {"pgxpVertexCache", "Vertex Cache"},
                     {"pgxpDisableOn2DPolygons", "Disable on 2D Polygons"}});
    const auto box = [group](const char* name) { return group->findChild<QCheckBox*>(QLatin1String(name)); };
    pgxpTextureCorrection = box("pgxpTextureCorrection");
    pgxpColorCorrection = box("pgxpColorCorrection");
    pgxpCulling = box("pgxpCulling");
    pgxpPreserveProjPrecision = box("pgxpPreserveProjPrecision");
    pgxpCPU = box("pgxpCPU");
    pgxpVertexCache = box("pgxpVertexCache");
    spacer(layout);
  }

  // 3: OSD
  {
    auto [page, layout] = add_tab("osdTab", "OSD", "verticalLayout_6", true);
    QGroupBox* group = make<QGroupBox>(page, "groupBox_8");
    layout->addWidget(group);
    QFormLayout* rows = form_in(group, "formLayout_5");
    // Percent; 100 is the bound default, so the range runs from a quarter of that size to five
    // times it.
    osdScale = spin(group, "osdScale", 25, 500, "%");
    rows->addRow(make<QLabel>(group, "label_29", "OSD Scale:"), osdScale);
    addCheckBoxGrid(rows, group, "gridLayout_3",
                    {{"showOSDMessages", "Show OSD Messages"},
                     {"showStatusIndicators", "Show Status Indicators"},
                     {"showSpeed", "Show Emulation Speed"},
                     {"showFPS", "Show FPS"},
                     {"showCPU", "Show CPU Usage"},
                     {"showGPU", "Show GPU Usage"},
                     {"showGPUStatistics", "Show GPU Statistics"},
                     {"showResolution", "Show Resolution"},
                     {"showFrameTimes", "Show Frame Times"},
                     {"showLatencyStatistics", "Show Latency Statistics"},
                     {"showInput", "Show Controller Input"},
                     {"showSettings", "Show Settings"}});
    spacer(layout);
  }

  // 4: Capture
  {
    auto [page, layout] = add_tab("captureTab", "Capture", "verticalLayout_8", false);
    QGroupBox* shots = make<QGroupBox>(page, "groupBox_10", "Screenshots");
    layout->addWidget(shots);
    QFormLayout* shot_rows = form_in(shots, "formLayout_3");
    QHBoxLayout* shot_row = hbox("horizontalLayout_5");
    screenshotSize = make<QComboBox>(shots, "screenshotSize");
    screenshotFormat = make<QComboBox>(shots, "screenshotFormat");
    shot_row->addWidget(screenshotSize, 1);
    shot_row->addWidget(screenshotFormat);
    shot_row->addWidget(make<QLabel>(shots, "label_44", "Quality:"));
    // Has no member; the binding finds it again by the name "screenshotQuality".
    shot_row->addWidget(spin(shots, "screenshotQuality", 1, 100, "%"));
    shot_rows->addRow(make<QLabel>(shots, "label_21", "Screenshot Size:"), shot_row);

    QGroupBox* capture = make<QGroupBox>(page, "captureTabGroupBox", "Media Capture");
    layout->addWidget(capture);
    QFormLayout* capture_rows = form_in(capture, "captureTabGroupBoxLayout");
    mediaCaptureBackend = make<QComboBox>(capture, "mediaCaptureBackend");
    capture_rows->addRow(make<QLabel>(capture, "label_2", "Backend:"), mediaCaptureBackend);
    captureContainer = make<QComboBox>(capture, "captureContainer");
    capture_rows->addRow(make<QLabel>(capture, "captureContainerLabel", "Container:"), captureContainer);
    QGridLayout* options = named(new QGridLayout(), "captureOptionLayout");
    options->setHorizontalSpacing(20);
    options->setVerticalSpacing(10);
    // Equal stretch for both columns, so the video options on the left and the audio options on
    // the right share the width evenly, however long their contents are.
    options->setColumnStretch(0, 1);
    options->setColumnStretch(1, 1);
    enableVideoCapture = make<QCheckBox>(capture, "enableVideoCapture", "Capture Video");
    enableAudioCapture = make<QCheckBox>(capture, "enableAudioCapture", "Capture Audio");
    options->addWidget(enableVideoCapture, 0, 0);
    options->addWidget(enableAudioCapture, 0, 1);

    // The video options have a container widget of their own, placed in row 1 below their check
    // box; the audio options get the same in the next column. The container only serves the
    // layout: enabling is done widget by widget, since width and height follow an extra condition.
    QWidget* video = make<QWidget>(capture, "videoCaptureOptions");
    QFormLayout* video_rows = named(new QFormLayout(video), "videoCaptureOptionsLayout");
    video_rows->setContentsMargins(0, 0, 0, 0);
    videoCaptureCodecLabel = make<QLabel>(video, "videoCaptureCodecLabel", "Codec:");
    videoCaptureCodec = make<QComboBox>(video, "videoCaptureCodec");
    video_rows->addRow(videoCaptureCodecLabel, videoCaptureCodec);
    videoCaptureBitrateLabel = make<QLabel>(video, "videoCaptureBitrateLabel", "Bitrate:");
    videoCaptureBitrate = spin(video, "videoCaptureBitrate", 100, 100000, " kbps");
    videoCaptureBitrate->setSingleStep(100);
    video_rows->addRow(videoCaptureBitrateLabel, videoCaptureBitrate);
    videoCaptureResolutionLabel = make<QLabel>(video, "videoCaptureResolutionLabel", "Resolution:");
    QHBoxLayout* size = hbox("videoCaptureSizeLayout");
    videoCaptureWidth = spin(video, "videoCaptureWidth", 320, 32768);
    // One step moves the width by 16 pixels, from 640 to 656 for example. Typed values are not
    // rounded to that step.
    videoCaptureWidth->setSingleStep(16);
    xLabel = make<QLabel>(video, "xLabel", "x");
    videoCaptureHeight = spin(video, "videoCaptureHeight", 240, 32768);
    videoCaptureHeight->setSingleStep(16);
    videoCaptureResolutionAuto = make<QCheckBox>(video, "videoCaptureResolutionAuto", "Auto");
    size->addWidget(videoCaptureWidth, 1);
    size->addWidget(xLabel);
    size->addWidget(videoCaptureHeight, 1);
    size->addWidget(videoCaptureResolutionAuto);
    video_rows->addRow(videoCaptureResolutionLabel, size);
    enableVideoCaptureArguments = make<QCheckBox>(video, "enableVideoCaptureArguments", "Extra Arguments");
    video_rows->addRow(enableVideoCaptureArguments);
    videoCaptureArguments = make<QLineEdit>(video, "videoCaptureArguments");
    video_rows->addRow(videoCaptureArguments);
    options->addWidget(video, 1, 0);

    QWidget* audio = make<QWidget>(capture, "audioCaptureOptions");
    QFormLayout* audio_rows = named(new QFormLayout(audio), "audioCaptureOptionsLayout");
    audio_rows->setContentsMargins(0, 0, 0, 0);
    audioCaptureCodecLabel = make<QLabel>(audio, "audioCaptureCodecLabel", "Codec:");
    audioCaptureCodec = make<QComboBox>(audio, "audioCaptureCodec");
    audio_rows->addRow(audioCaptureCodecLabel, audioCaptureCodec);
    audioCaptureBitrateLabel = make<QLabel>(audio, "audioCaptureBitrateLabel", "Bitrate:");
    audioCaptureBitrate = spin(audio, "audioCaptureBitrate", 16, 2048, " kbps");
    audio_rows->addRow(audioCaptureBitrateLabel, audioCaptureBitrate);
    enableAudioCaptureArguments = make<QCheckBox>(audio, "enableAudioCaptureArguments", "Extra Arguments");
    audio_rows->addRow(enableAudioCaptureArguments);
    audioCaptureArguments = make<QLineEdit>(audio, "audioCaptureArguments");
    audio_rows->addRow(audioCaptureArguments);
    options->addWidget(audio, 1, 1);
    capture_rows->addRow(options);
    spacer(layout);
  }

  // 5: Texture Replacements
  {
    auto [page, layout] = add_tab("tabTextureReplacements", "Texture Replacements", "verticalLayout_2", false);
    QGroupBox* general = make<QGroupBox>(page, "groupBox_5", "General Settings");
    layout->addWidget(general);
    addCheckBoxGrid(form_in(general, "formLayout_8"), general, "gridLayout_6",
                    {{"vramWriteReplacement", "Enable VRAM Write Replacement"},
                     {"preloadTextureReplacements", "Preload Texture Replacements"},
                     {"useOldMDECRoutines", "Use Old MDEC Routines"}});
    // Fetched because they depend on each other: preloading is enabled only while replacement
    // itself is on.
    vramWriteReplacement = general->findChild<QCheckBox*>(QStringLiteral("vramWriteReplacement"));
    preloadTextureReplacements = general->findChild<QCheckBox*>(QStringLiteral("preloadTextureReplacements"));

    QGroupBox* dumping = make<QGroupBox>(page, "groupBox_4", "VRAM Write Dumping");
    layout->addWidget(dumping);
    QFormLayout* dump_rows = form_in(dumping, "formLayout_9");
    addCheckBoxGrid(dump_rows, dumping, "gridLayout_7",
                    {{"vramWriteDumping", "Enable VRAM Write Dumping"},
                     {"setVRAMWriteAlphaChannel", "Set Alpha Channel"}});
    vramWriteDumping = dumping->findChild<QCheckBox*>(QStringLiteral("vramWriteDumping"));
    setVRAMWriteAlphaChannel = dumping->findChild<QCheckBox*>(QStringLiteral("setVRAMWriteAlphaChannel"));
    // The label, both spin boxes and the separator are members because they are greyed out
    // together while dumping is off.
    vramWriteDumpThresholdLabel = make<QLabel>(dumping, "vramWriteDumpThresholdLabel", "Dump Size Threshold:");
    QHBoxLayout* threshold = hbox("horizontalLayout_6");
    minDumpedVRAMWriteWidth = spin(dumping, "minDumpedVRAMWriteWidth", 1, 1024, "px");
    vramWriteDumpThresholdSeparator = make<QLabel>(dumping, "vramWriteDumpThresholdSeparator", "x");
    minDumpedVRAMWriteHeight = spin(dumping, "minDumpedVRAMWriteHeight", 1, 512, "px");
    threshold->addWidget(minDumpedVRAMWriteWidth, 1);
    threshold->addWidget(vramWriteDumpThresholdSeparator);
    threshold->addWidget(minDumpedVRAMWriteHeight, 1);
    dump_rows->addRow(vramWriteDumpThresholdLabel, threshold);
    spacer(layout);
  }

  // 6: Debugging
  {
    auto [page, layout] = add_tab("debugTab", "Debugging", "verticalLayout_7", false);
    QGroupBox* rendering = make<QGroupBox>(page, "groupBox_11", "Rendering Options");
    layout->addWidget(rendering);
    gpuWireframeModeLabel = make<QLabel>(rendering, "gpuWireframeModeLabel", "Wireframe Mode:");
    gpuWireframeMode = make<QComboBox>(rendering, "gpuWireframeMode");
    form_in(rendering, "formLayout_11")->addRow(gpuWireframeModeLabel, gpuWireframeMode);
    QGroupBox* device = make<QGroupBox>(page, "groupBox_9", "Device Options");
    layout->addWidget(device);
    addCheckBoxGrid(form_in(device, "formLayout_10"), device, "gridLayout_8",
                    {{"useDebugDevice", "Use Debug Device"},
                     {"disableShaderCache", "Disable Shader Cache"},
                     {"disableDualSource", "Disable Dual-Source Blending"},
                     {"disableFramebufferFetch", "Disable Framebuffer Fetch"},
                     {"disableTextureBuffers", "Disable Texture Buffers"},
                     {"disableTextureCopyToSelf", "Disable Texture Copy To Self"},
                     {"disableMemoryImport", "Disable Memory Import"},
                     {"disableRasterOrderViews", "Disable Rasterizer Order Views"}});
    spacer(layout);
  }

  // The widgets have no visible text until this call. It has to follow the last block, since it
  // applies just what has been recorded by then.
  retranslateUi();
  tabs->setCurrentIndex(0);
  // Works through object names, connecting slots of the form that are named after a child and its
  // signal, so it has to run once the children exist and carry their names.
  QMetaObject::connectSlotsByName(form);
}

// Translates each recorded source text and applies it according to its kind. It changes texts
// only, not values or selections, and can be repeated because the list holds the sources and not
// the translations.
void GraphicsSettingsUi::retranslateUi()
{
  m_form->setWindowTitle(QCoreApplication::translate(PAGE_CONTEXT, "Form"));
  for (const SourceText& entry : m_texts)
  {
    const QString text = QCoreApplication::translate(PAGE_CONTEXT, entry.text);
    switch (entry.kind)
    {
      case TextKind::Text:
        // Labels and buttons share one kind but have no common base class with setText, so the
        // type is tested here. Check boxes are handled by the button branch.
        if (QLabel* label = qobject_cast<QLabel*>(entry.object))
          label->setText(text);
        else if (QAbstractButton* button = qobject_cast<QAbstractButton*>(entry.object))
          button->setText(text);
        break;
      case TextKind::Title:
        static_cast<QGroupBox*>(entry.object)->setTitle(text);
        break;
      case TextKind::Suffix:
        // The integer and the floating-point spin box are unrelated siblings, each with its own
        // setSuffix, hence the two casts.
        if (QSpinBox* box = qobject_cast<QSpinBox*>(entry.object))
          box->setSuffix(text);
        else if (QDoubleSpinBox* double_box = qobject_cast<QDoubleSpinBox*>(entry.object))
          double_box->setSuffix(text);
        break;
      case TextKind::Tab:
        // The tab is found through its page and not through a stored number, so titles stay with
        // their pages if the tabs are reordered.
        tabs->setTabText(tabs->indexOf(static_cast<QWidget*>(entry.object)), text);
        break;
    }
  }
}

GraphicsSettingsWidget::GraphicsSettingsWidget(SettingsWindow* dialog, QWidget* parent)
  : QWidget(parent), m_dialog(dialog)
{
  // The order of these steps matters. The widgets must exist before anything else, the lists must
  // be filled before a binding can select the stored entry, and the monitor group is inserted into
  // the finished layout of the Rendering tab.
  setupUi();
  populateOptionLists();
  createArcadeMonitorGroup();

  bindRenderingTab();
  // Connected after the binding for two reasons. Selecting the stored value while binding does not
  // run the slot early, and when the user changes the box, the binding's handler comes first, as
  // Qt runs slots in the order they were connected. The slot reads the setting, so it needs the
  // new value to be stored by then.
  connect(m_ui.renderer, &QComboBox::currentIndexChanged, this,
          &GraphicsSettingsWidget::updateRendererDependentOptions);
  connect(m_ui.textureFiltering, &QComboBox::currentIndexChanged, this,
          &GraphicsSettingsWidget::updateResolutionDependentOptions);
  connect(m_ui.displayAspectRatio, &QComboBox::currentIndexChanged, this,
          &GraphicsSettingsWidget::onAspectRatioChanged);
  connect(m_ui.gpuDownsampleMode, &QComboBox::currentIndexChanged, this,
          &GraphicsSettingsWidget::onDownsampleModeChanged);
  SWB::ConnectCheckStateChanged(m_ui.trueColor, this, [this](Qt::CheckState) { onTrueColorChanged(); });
  SWB::ConnectCheckStateChanged(m_ui.pgxpEnable, this, [this](Qt::CheckState) { updatePGXPSettingsEnabled(); });

  bindAdvancedAndPGXPTabs();
  // The colour correction box depends on this one, and the threshold row on the depth buffer box
  // below. Both go to the same function, which works out the whole PGXP state afresh instead of
  // adjusting parts of it.
  SWB::ConnectCheckStateChanged(m_ui.pgxpTextureCorrection, this,
                                [this](Qt::CheckState) { updatePGXPSettingsEnabled(); });
  SWB::ConnectCheckStateChanged(m_ui.pgxpDepthBuffer, this, [this](Qt::CheckState) { updatePGXPSettingsEnabled(); });

  bindOSDAndCaptureTabs();
  connect(m_ui.mediaCaptureBackend, &QComboBox::currentIndexChanged, this,
          &GraphicsSettingsWidget::onMediaCaptureBackendChanged);
  SWB::ConnectCheckStateChanged(m_ui.enableVideoCapture, this,
                                [this](Qt::CheckState) { onMediaCaptureVideoEnabledChanged(); });
  SWB::ConnectCheckStateChanged(m_ui.videoCaptureResolutionAuto, this,
                                [this](Qt::CheckState) { onMediaCaptureVideoAutoResolutionChanged(); });
  SWB::ConnectCheckStateChanged(m_ui.enableAudioCapture, this,
                                [this](Qt::CheckState) { onMediaCaptureAudioEnabledChanged(); });

  bindTextureReplacementTab();
  SWB::ConnectCheckStateChanged(m_ui.vramWriteReplacement, this,
                                [this](Qt::CheckState) { onEnableAnyTextureReplacementsChanged(); });
  SWB::ConnectCheckStateChanged(m_ui.vramWriteDumping, this,
                                [this](Qt::CheckState) { onEnableVRAMWriteDumpingChanged(); });
  bindDebugDeviceOptions();

  // Linux builds neither Direct3D back end nor Media Foundation.
  const int first_value = m_dialog->editsGameSettings() ? 1 : 0;
  // Runs after the binding because the rows are counted in the final list: a game's window has its
  // "use global" entry in row 0, which moves each value down by one. Hiding keeps the indices
  // intact, whereas removing an item would make the later ones stand for the wrong values.
  HideItems(m_ui.renderer, first_value, {static_cast<int>(GPURenderer::D3D11), static_cast<int>(GPURenderer::D3D12)});
  HideItems(m_ui.mediaCaptureBackend, first_value, {static_cast<int>(MediaCaptureBackend::MediaFoundation)});

  // Brings the dependent widgets in line with the stored settings, since the connections above
  // only react to later changes. The renderer comes first: it enables its widgets on the renderer
  // alone, and the resolution step after it narrows that for the dithering, debanding, blending
  // and coordinate options by scale, filter and colour depth.
  updateRendererDependentOptions();
  onAspectRatioChanged();
  onDownsampleModeChanged();
  updateResolutionDependentOptions();
  onMediaCaptureBackendChanged();
  onMediaCaptureAudioEnabledChanged();
  onMediaCaptureVideoEnabledChanged();
  onEnableAnyTextureReplacementsChanged();
  onEnableVRAMWriteDumpingChanged();

  // The debug menu switch of the base layer, read once; the global window's advanced page
  // reports later changes through onShowDebugSettingsChanged.
  onShowDebugSettingsChanged(Host::GetBaseBoolSettingValue("Main", "ShowDebugMenu", false));

  // Finds widgets by name, so it comes after the page is complete. The monitor group registers its
  // own help as it is created.
  registerHelp();
}

GraphicsSettingsWidget::~GraphicsSettingsWidget() = default;

void GraphicsSettingsWidget::setAdapterListSource(AdapterListSource source)
{
  // Affects lists fetched from now on. A page that already holds adapters keeps them until its
  // render API changes.
  s_adapter_list_source = source ? source : &GPUDevice::GetAdapterListForAPI;
}

void GraphicsSettingsWidget::setupUi()
{
  m_ui.setupUi(this);
  // These boxes are refilled while the page is open; the others are filled once and keep their
  // standard model. HideItems needs that standard model, so a box should not be handled in both
  // ways.
  for (QComboBox* combo : {m_ui.adapter, m_ui.fullscreenMode, m_ui.resolutionScale, m_ui.msaaMode,
                           m_ui.captureContainer, m_ui.videoCaptureCodec, m_ui.audioCaptureCodec})
    UseListModel(combo);
  // FFmpeg's long codec names, and a game's "Use Global Setting [...]" entries of the screenshot row,
  // would widen the whole page past the window and cut the other tabs' texts; the closed box shows their
  // start, its list the whole names.
  for (QComboBox* combo : {m_ui.videoCaptureCodec, m_ui.audioCaptureCodec, m_ui.screenshotSize, m_ui.screenshotFormat})
  {
    combo->setSizeAdjustPolicy(QComboBox::AdjustToMinimumContentsLengthWithIcon);
    combo->setMinimumContentsLength(20);
    combo->view()->setTextElideMode(Qt::ElideNone);
  }
}

void GraphicsSettingsWidget::changeEvent(QEvent* event)
{
  // The cached texts are in the old language, so they are dropped and made again on the next
  // request. This also ends the life of references and spans obtained from listTexts or
  // scaleItems, which therefore must not be kept beyond the function that asked for them.
  if (event->type() == QEvent::LanguageChange)
    m_list_texts.reset();
  QWidget::changeEvent(event);
}

GraphicsSettingsWidget::ListTexts& GraphicsSettingsWidget::listTexts()
{
  // Made on first use and kept until the language changes, so repeated refills do not look the
  // same few texts up again. The resolution and multisample labels start out empty here and are
  // added as the lists need them.
  if (!m_list_texts.has_value())
  {
    ListTexts& texts = m_list_texts.emplace();
    texts.default_adapter = tr("(Default)");
    texts.default_codec = tr("Default");
    texts.borderless = tr("Borderless Fullscreen");
    texts.use_global = tr("Use Global Setting");
    texts.disabled = tr("Disabled");
    // Used for containers and codecs, the description first and the storage name in brackets.
    // Translators can reorder the two placeholders.
    texts.described_name = tr("%1 (%2)");
  }
  return *m_list_texts;
}

// Returns the entries for scales 0 to max_scale, which makes max_scale + 1 items: 17 for a maximum
// of 16. The span looks into the cache, so it is valid until the cache grows or is dropped; the
// caller passes it straight to the model.
std::span<const ComboListModel::Item> GraphicsSettingsWidget::scaleItems(u32 max_scale)
{
  // Some scales carry a hint, and the rest share one pattern, so 4 reads "4x Native". Scale 0 is
  // the automatic choice and needs its own text for that reason.
  const auto label = [](u32 value) {
    switch (value)
    {
      case 0:
        return tr("Automatic (Based on Window Size)");
      case 1:
        return tr("1x Native (Default)");
      case 3:
        return tr("3x Native (for 720p)");
      case 5:
        return tr("5x Native (for 1080p)");
      case 6:
        return tr("6x Native (for 1440p)");
      case 9:
        return tr("9x Native (for 4K)");
      default:
        return tr("%1x Native").arg(value);
    }
  };
  // Items carry no data: the index is the scale.
  std::vector<ComboListModel::Item>& scales = listTexts().scales;
  // The next label to make is the one for the current size, which keeps index and scale equal. A
  // later call with a smaller maximum adds nothing and gets the front part of the list; a larger
  // one adds just the labels in between.
  while (scales.size() <= max_scale)
    scales.push_back({label(static_cast<u32>(scales.size())), QVariant()});
  return std::span<const ComboListModel::Item>(scales).first(max_scale + 1);
}

// Fills the lists whose contents do not change while the page is open. It must run once, on empty
// boxes and before the bindings, because the index of an entry is taken for the value of its
// enumerator.
void GraphicsSettingsWidget::populateOptionLists()
{
  // These display names come from the core, while the AddItems calls below use this page's own
  // lists. Either way the box has one entry per value in numeric order.
  AddEnumItems<GPURenderer>(m_ui.renderer, &Settings::GetRendererDisplayName);
  AddEnumItems<GPUTextureFilter>(m_ui.textureFiltering, &Settings::GetTextureFilterDisplayName);
  AddEnumItems<GPUTextureFilter>(m_ui.spriteTextureFiltering, &Settings::GetTextureFilterDisplayName);
  AddEnumItems<GPUDownsampleMode>(m_ui.gpuDownsampleMode, &Settings::GetDownsampleModeDisplayName);
  // The aspect ratios' storage names are their display names.
  for (size_t i = 0; i < static_cast<size_t>(DisplayAspectRatio::Count); i++)
  {
    m_ui.displayAspectRatio->addItem(
      Translate(ASPECT_RATIO_CONTEXT, Settings::GetDisplayAspectRatioName(static_cast<DisplayAspectRatio>(i))));
  }
  AddItems(m_ui.displayDeinterlacing, DEINTERLACING_ITEMS);
  AddItems(m_ui.displayCropMode, CROP_ITEMS);
  AddItems(m_ui.displayScaling, SCALING_ITEMS);
  AddItems(m_ui.exclusiveFullscreenControl, EXCLUSIVE_FULLSCREEN_ITEMS);
  AddItems(m_ui.displayAlignment, ALIGNMENT_ITEMS);
  AddItems(m_ui.displayRotation, ROTATION_ITEMS);
  AddEnumItems<GPULineDetectMode>(m_ui.gpuLineDetectMode, &Settings::GetLineDetectModeDisplayName);
  AddItems(m_ui.screenshotSize, SCREENSHOT_SIZE_ITEMS);
  AddItems(m_ui.screenshotFormat, SCREENSHOT_FORMAT_ITEMS);
  AddItems(m_ui.mediaCaptureBackend, CAPTURE_BACKEND_ITEMS);
  AddEnumItems<GPUWireframeMode>(m_ui.gpuWireframeMode, &Settings::GetGPUWireframeModeDisplayName);
}

void GraphicsSettingsWidget::bindRenderingTab()
{
  // Null unless a game's file is being edited. Passing it on is what makes one set of bindings
  // serve both windows.
  SettingsInterface* sif = m_dialog->gameSettingsInterface();
  // The parser maps a stored renderer to the one that runs, while the writer is the plain name
  // getter. Showing a substitute thus does not alter the file; only a new choice is written.
  SWB::BindWidgetToEnumSetting(sif, m_ui.renderer, "GPU", "Renderer", &ParseRendererThatRuns,
                               &Settings::GetRendererName, GPURenderer::Automatic);
  SWB::BindWidgetToEnumSetting(sif, m_ui.textureFiltering, "GPU", "TextureFilter", &Settings::ParseTextureFilterName,
                               &Settings::GetTextureFilterName, GPUTextureFilter::Nearest);
  SWB::BindWidgetToEnumSetting(sif, m_ui.spriteTextureFiltering, "GPU", "SpriteTextureFilter",
                               &Settings::ParseTextureFilterName, &Settings::GetTextureFilterName,
                               GPUTextureFilter::Nearest);
  // The core offers only a name getter for this enumeration, so the parser is generated from it.
  // Using one source for both directions means a name written by the box is also one that it can
  // read.
  SWB::BindWidgetToEnumSetting(sif, m_ui.gpuDownsampleMode, "GPU", "DownsampleMode",
                               &ParseByName<GPUDownsampleMode, &Settings::GetDownsampleModeName>,
                               &Settings::GetDownsampleModeName, GPUDownsampleMode::Disabled);
  SWB::BindWidgetToEnumSetting(sif, m_ui.displayAspectRatio, "Display", "AspectRatio",
                               &Settings::ParseDisplayAspectRatio, &Settings::GetDisplayAspectRatioName,
                               DisplayAspectRatio::AutoGameNative);
  SWB::BindWidgetToIntSetting(sif, m_ui.customAspectRatioNumerator, "Display", "CustomAspectRatioNumerator", 1);
  SWB::BindWidgetToIntSetting(sif, m_ui.customAspectRatioDenominator, "Display", "CustomAspectRatioDenominator", 1);
  // Looked up by name because it has no member; nothing else on the page depends on it.
  SWB::BindWidgetToBoolSetting(sif, findChild<QCheckBox*>(QStringLiteral("widescreenHack")), "GPU", "WidescreenHack",
                               false);
  SWB::BindWidgetToEnumSetting(sif, m_ui.displayDeinterlacing, "Display", "DeinterlacingMode",
                               &ParseByName<DisplayDeinterlacingMode, &Settings::GetDisplayDeinterlacingModeName>,
                               &Settings::GetDisplayDeinterlacingModeName, DisplayDeinterlacingMode::Disabled);
  SWB::BindWidgetToEnumSetting(sif, m_ui.displayCropMode, "Display", "CropMode",
                               &ParseByName<DisplayCropMode, &Settings::GetDisplayCropModeName>,
                               &Settings::GetDisplayCropModeName, DisplayCropMode::Overscan);
  SWB::BindWidgetToEnumSetting(sif, m_ui.displayScaling, "Display", "Scaling", &Settings::ParseDisplayScaling,
                               &Settings::GetDisplayScalingName, DisplayScalingMode::BilinearSmooth);
  SWB::BindWidgetToIntSetting(sif, m_ui.gpuDownsampleScale, "GPU", "DownsampleScale", 1);
  BindBools(sif, this, RENDERING_BOOLS);
}

void GraphicsSettingsWidget::bindAdvancedAndPGXPTabs()
{
  SettingsInterface* sif = m_dialog->gameSettingsInterface();
  SWB::BindWidgetToEnumSetting(
    sif, m_ui.exclusiveFullscreenControl, "Display", "ExclusiveFullscreenControl",
    &ParseByName<DisplayExclusiveFullscreenControl, &Settings::GetDisplayExclusiveFullscreenControlName>,
    &Settings::GetDisplayExclusiveFullscreenControlName, DisplayExclusiveFullscreenControl::Automatic);
  SWB::BindWidgetToEnumSetting(sif, m_ui.displayAlignment, "Display", "Alignment",
                               &ParseByName<DisplayAlignment, &Settings::GetDisplayAlignmentName>,
                               &Settings::GetDisplayAlignmentName, DisplayAlignment::Center);
  SWB::BindWidgetToEnumSetting(sif, m_ui.displayRotation, "Display", "Rotation",
                               &ParseByName<DisplayRotation, &Settings::GetDisplayRotationName>,
                               &Settings::GetDisplayRotationName, DisplayRotation::Normal);
  BindBools(sif, this, PRESENTATION_BOOLS);
  SWB::BindWidgetToEnumSetting(sif, m_ui.gpuLineDetectMode, "GPU", "LineDetectMode",
                               &ParseByName<GPULineDetectMode, &Settings::GetLineDetectModeName>,
                               &Settings::GetLineDetectModeName, GPULineDetectMode::Disabled);
  SWB::BindWidgetToEnumSetting(sif, m_ui.gpuWireframeMode, "GPU", "WireframeMode", &Settings::ParseGPUWireframeMode,
                               &Settings::GetGPUWireframeModeName, GPUWireframeMode::Disabled);
  BindBools(sif, this, ADVANCED_RENDERING_BOOLS);
  // The default of -1 is the disabled state and the lowest value that the box accepts.
  SWB::BindWidgetToFloatSetting(sif, m_ui.pgxpGeometryTolerance, "GPU", "PGXPTolerance", -1.0f);
  SWB::BindWidgetToFloatSetting(sif, m_ui.pgxpDepthClearThreshold, "GPU", "PGXPDepthClearThreshold",
                                DEFAULT_DEPTH_CLEAR_THRESHOLD);
  BindBools(sif, this, PGXP_BOOLS);
}

void GraphicsSettingsWidget::bindOSDAndCaptureTabs()
{
  SettingsInterface* sif = m_dialog->gameSettingsInterface();
  SWB::BindWidgetToIntSetting(sif, m_ui.osdScale, "Display", "OSDScale", 100);
  BindBools(sif, this, OSD_BOOLS);
  SWB::BindWidgetToEnumSetting(sif, m_ui.screenshotSize, "Display", "ScreenshotMode",
                               &ParseByName<DisplayScreenshotMode, &Settings::GetDisplayScreenshotModeName>,
                               &Settings::GetDisplayScreenshotModeName, DisplayScreenshotMode::ScreenResolution);
  SWB::BindWidgetToEnumSetting(sif, m_ui.screenshotFormat, "Display", "ScreenshotFormat",
                               &ParseByName<DisplayScreenshotFormat, &Settings::GetDisplayScreenshotFormatName>,
                               &Settings::GetDisplayScreenshotFormatName, DisplayScreenshotFormat::PNG);
  // The default comes from the shared constant, which the help entry shows as well.
  SWB::BindWidgetToIntSetting(sif, findChild<QSpinBox*>(QStringLiteral("screenshotQuality")), "Display",
                              "ScreenshotQuality", DEFAULT_SCREENSHOT_QUALITY);
  // Back-end names are compared with case; the default is the core's.
  SWB::BindWidgetToEnumSetting(
    sif, m_ui.mediaCaptureBackend, "MediaCapture", "Backend",
    &ParseByName<MediaCaptureBackend, &MediaCapture::GetBackendName, 2, NameTable::Match::Exact>,
    &MediaCapture::GetBackendName, MediaCaptureBackend::FFmpeg);
  // The capture slots repeat the defaults given here: true for video and audio capture, false for
  // the automatic size. Change them in both places, or the enabled state will not match the check
  // boxes on a fresh configuration.
  SWB::BindWidgetToBoolSetting(sif, m_ui.enableVideoCapture, "MediaCapture", "VideoCapture", true);
  SWB::BindWidgetToIntSetting(sif, m_ui.videoCaptureWidth, "MediaCapture", "VideoWidth", 640);
  SWB::BindWidgetToIntSetting(sif, m_ui.videoCaptureHeight, "MediaCapture", "VideoHeight", 480);
  SWB::BindWidgetToBoolSetting(sif, m_ui.videoCaptureResolutionAuto, "MediaCapture", "VideoAutoSize", false);
  SWB::BindWidgetToIntSetting(sif, m_ui.videoCaptureBitrate, "MediaCapture", "VideoBitrate", 6000);
  SWB::BindWidgetToBoolSetting(sif, m_ui.enableVideoCaptureArguments, "MediaCapture", "VideoCodecUseArgs", false);
  // The video codec's own arguments: the capture start passes them to the video encoder only.
  SWB::BindWidgetToStringSetting(sif, m_ui.videoCaptureArguments, "MediaCapture", "VideoCodecArgs", std::string());
  SWB::BindWidgetToBoolSetting(sif, m_ui.enableAudioCapture, "MediaCapture", "AudioCapture", true);
  SWB::BindWidgetToIntSetting(sif, m_ui.audioCaptureBitrate, "MediaCapture", "AudioBitrate", 128);
  SWB::BindWidgetToBoolSetting(sif, m_ui.enableAudioCaptureArguments, "MediaCapture", "AudioCodecUseArgs", false);
  SWB::BindWidgetToStringSetting(sif, m_ui.audioCaptureArguments, "MediaCapture", "AudioCodecArgs", std::string());
}

void GraphicsSettingsWidget::bindTextureReplacementTab()
{
  SettingsInterface* sif = m_dialog->gameSettingsInterface();
  BindBools(sif, this, TEXTURE_REPLACEMENT_BOOLS);
  SWB::BindWidgetToIntSetting(sif, m_ui.minDumpedVRAMWriteWidth, "TextureReplacements", "DumpVRAMWriteWidthThreshold",
                              128);
  SWB::BindWidgetToIntSetting(sif, m_ui.minDumpedVRAMWriteHeight, "TextureReplacements",
                              "DumpVRAMWriteHeightThreshold", 128);
}

void GraphicsSettingsWidget::bindDebugDeviceOptions()
{
  BindBools(m_dialog->gameSettingsInterface(), this, DEVICE_BOOLS);
}

// Walks the four tables and registers title, recommended value and description for each named
// widget. A name that no widget carries gives a null pointer from findChild, so table and setupUi
// have to be changed together.
void GraphicsSettingsWidget::registerHelp()
{
  using Table = std::span<const Help>;
  // The tables have different lengths and so different array types; as spans they share one type
  // and fit into one list.
  for (const Table table : {Table(RENDERING_HELP), Table(ADVANCED_AND_PGXP_HELP), Table(OSD_AND_CAPTURE_HELP),
                            Table(REPLACEMENT_AND_DEBUG_HELP)})
  {
    for (const Help& help : table)
    {
      QString recommended;
      // The null test has to come first, since the next branch reads the first character of the
      // context. Null means this page's translation, an empty string means no translation, and
      // anything else is a context to look in.
      if (!help.context)
        recommended = tr(help.recommended);
      else if (help.context[0] == '\0')
        recommended = QString::fromUtf8(help.recommended);
      else
        recommended = Translate(help.context, help.recommended);
      // Filled in after the translation, so the placeholder is part of the text the translator
      // sees and may be moved within it.
      if (help.arg.has_value())
        recommended = recommended.arg(*help.arg, 0, 'g');
      m_dialog->addWidgetHelp(findChild<QWidget*>(QLatin1String(help.widget)), tr(help.title), recommended,
                              tr(help.text));
    }
  }
}

// Reads the setting and not the box, because in a game's window the selected entry may be the one
// that refers to the global value. Unknown names count as Automatic, and a renderer that this
// build cannot create is replaced by the one that runs, so the dependent options match what is in
// use.
GPURenderer GraphicsSettingsWidget::getEffectiveRenderer() const
{
  const std::string name =
    m_dialog->getEffectiveStringValue("GPU", "Renderer", Settings::GetRendererName(GPURenderer::Automatic));
  return ParseRendererThatRuns(name.c_str()).value_or(GPURenderer::Automatic);
}

void GraphicsSettingsWidget::onShowDebugSettingsChanged(bool enabled)
{
  m_ui.tabs->setTabVisible(GraphicsSettingsUi::DEBUG_TAB, enabled);
}

// Recomputes what depends on the renderer: first the widgets that apply to it, then the lists that
// depend on the adapter. It runs at construction and whenever the renderer or the adapter changes.
// It may be called repeatedly with the same result, as it works from the settings alone.
void GraphicsSettingsWidget::updateRendererDependentOptions()
{
  const GPURenderer renderer = getEffectiveRenderer();
  const bool hardware = (renderer != GPURenderer::Software);
  // "Automatic" and "Software" stand for the API the core creates their device with.
  const RenderAPI api = System::GetRenderAPIForRenderer(renderer);

  for (QWidget* widget : std::initializer_list<QWidget*>{
         m_ui.resolutionScaleLabel, m_ui.resolutionScale, m_ui.msaaModeLabel, m_ui.msaaMode,
         m_ui.textureFilteringLabel, m_ui.textureFiltering, m_ui.gpuDownsampleLabel, m_ui.gpuDownsampleMode,
         m_ui.gpuDownsampleScale, m_ui.trueColor, m_ui.pgxpEnable, m_ui.gpuLineDetectModeLabel,
         m_ui.gpuLineDetectMode, m_ui.gpuWireframeModeLabel, m_ui.gpuWireframeMode, m_ui.debanding,
         m_ui.scaledDithering, m_ui.useSoftwareRendererForReadbacks, m_ui.forceRoundedTexcoords,
         m_ui.accurateBlending})
  {
    // Decided by the renderer alone. Further conditions, such as the scale for the dithering
    // option, are applied by updateResolutionDependentOptions, which the constructor calls after
    // this.
    widget->setEnabled(hardware);
  }
  m_ui.tabs->setTabEnabled(GraphicsSettingsUi::TEXTURE_REPLACEMENTS_TAB, hardware);
  // Follows the opposite condition to the widgets above: the box can be changed only while the
  // software renderer is in effect.
  m_ui.gpuThread->setEnabled(!hardware);
  m_ui.blitSwapChain->setEnabled(api == RenderAPI::D3D11);
  m_ui.threadedPresentation->setEnabled(api == RenderAPI::Vulkan);
  // The label covers the fullscreen mode as well as the control box, so it is active for three
  // APIs, while the control below it is active for Vulkan only. The mode box is enabled elsewhere,
  // according to the modes the adapter reports.
  m_ui.exclusiveFullscreenLabel->setEnabled(api == RenderAPI::D3D11 || api == RenderAPI::D3D12 ||
                                            api == RenderAPI::Vulkan);
  m_ui.exclusiveFullscreenControl->setEnabled(api == RenderAPI::Vulkan);

  // The list is fetched again only when the API differs. Choosing another adapter runs this
  // function too, but with the same API, and then reuses the stored list. Replacing it invalidates
  // pointers to its entries, so the adapter found below is passed on and not kept.
  if (m_adapters_api != api)
  {
    m_adapters = s_adapter_list_source(api);
    m_adapters_api = api;
  }

  // The adapter has to be settled first, because the three lists after it are built from its modes
  // and limits. It can be null, and each of them has a fallback for that case.
  const GPUDevice::AdapterInfo* adapter = refillAdapters();
  refillFullscreenModes(adapter);
  refillResolutionScales(adapter);
  refillMultisampleModes(adapter);
  updatePGXPSettingsEnabled();
}

// Rebuilds the adapter box and returns the adapter whose limits apply. With no name stored that is
// the first one listed. A stored name that is not in the list gives null, as does an empty list,
// and the callers then use general limits. The pointer refers into m_adapters.
const GPUDevice::AdapterInfo* GraphicsSettingsWidget::refillAdapters()
{
  QComboBox* combo = m_ui.adapter;
  // Null arguments cut each connection that starts at this box, those of the binding included.
  // Without this the refill below would be written to the settings as a user's choice, and each
  // rebuild would add another set of handlers to the old ones.
  QObject::disconnect(combo, nullptr, nullptr, nullptr);
  ComboListModel::Items items;
  items.reserve(m_adapters.size() + 1);
  // The first entry carries an empty string, which is also the default of the binding, so choosing
  // it means that no particular adapter is named.
  items.push_back({listTexts().default_adapter, QString()});
  const std::string current = m_dialog->getEffectiveStringValue("GPU", "Adapter", "");
  const GPUDevice::AdapterInfo* named = nullptr;
  for (const GPUDevice::AdapterInfo& info : m_adapters)
  {
    const QString name = QString::fromStdString(info.name);
    // The name serves as text and as data, and is compared exactly with the stored value. Adapters
    // with equal names cannot be told apart by the setting; the last of them would supply the
    // limits.
    items.push_back({name, name});
    if (info.name == current)
      named = &info;
  }
  Refill(combo, items);
  // Without adapters the box holds just its default entry, so there is nothing to choose.
  combo->setEnabled(!m_adapters.empty());
  SWB::BindWidgetToStringSetting(m_dialog->gameSettingsInterface(), combo, "GPU", "Adapter", std::string());
  // Connected last, so neither the refill nor the binding's own selection calls the function that
  // is running now and starts the rebuild over again.
  connect(combo, &QComboBox::currentIndexChanged, this, &GraphicsSettingsWidget::updateRendererDependentOptions);

  if (m_adapters.empty())
    return nullptr;
  return current.empty() ? &m_adapters.front() : named;
}

// Offers the modes of the given adapter after the borderless entry, whose empty data is the bound
// default. Without an adapter, or with one that reports no modes, that entry is the only one and
// the box is disabled. Nothing depends on this box, so it gets no connection besides the binding.
void GraphicsSettingsWidget::refillFullscreenModes(const GPUDevice::AdapterInfo* adapter)
{
  QComboBox* combo = m_ui.fullscreenMode;
  QObject::disconnect(combo, nullptr, nullptr, nullptr);
  ComboListModel::Items items;
  items.reserve(adapter ? (adapter->fullscreen_modes.size() + 1) : 1);
  items.push_back({listTexts().borderless, QString()});
  if (adapter)
  {
    for (const std::string& mode : adapter->fullscreen_modes)
    {
      const QString text = QString::fromStdString(mode);
      items.push_back({text, text});
    }
  }
  Refill(combo, items);
  combo->setEnabled(adapter && !adapter->fullscreen_modes.empty());
  SWB::BindWidgetToStringSetting(m_dialog->gameSettingsInterface(), combo, "GPU", "FullscreenMode", std::string());
}

void GraphicsSettingsWidget::refillResolutionScales(const GPUDevice::AdapterInfo* adapter)
{
  QComboBox* combo = m_ui.resolutionScale;
  QObject::disconnect(combo, nullptr, nullptr, nullptr);
  u32 max_scale = 16;
  // The largest scale is the texture limit divided by 1024: 16384 allows 16x and 8192 allows 8x.
  // The lower bound of 1 keeps the native scale in the list even for a limit under 1024, where the
  // division would give 0. The value 16 above applies when the adapter is unknown.
  if (adapter)
    max_scale = (adapter->max_texture_size >= 1024) ? (adapter->max_texture_size / 1024) : 1;
  // The binding selects the stored scale (none when it is out of range) from any item, so the box
  // need not go back to its first one.
  qobject_cast<ComboListModel*>(combo->model())->replaceItems(scaleItems(max_scale));
  SWB::BindWidgetToIntSetting(m_dialog->gameSettingsInterface(), combo, "GPU", "ResolutionScale", 1);
  // The connection goes to the narrower update, as a new scale changes which options apply but not
  // the adapter or its lists.
  connect(combo, &QComboBox::currentIndexChanged, this, &GraphicsSettingsWidget::updateResolutionDependentOptions);
}

// Rebuilds the multisample box, which stands for two settings at once: the number of samples and
// whether shading runs per sample. The binder ties a box to one key, so this function selects the
// entry and onMultisampleModeChanged stores it, including the entry for the global setting in a
// game's window.
void GraphicsSettingsWidget::refillMultisampleModes(const GPUDevice::AdapterInfo* adapter)
{
  QComboBox* combo = m_ui.msaaMode;
  QObject::disconnect(combo, nullptr, nullptr, nullptr);
  const bool game = m_dialog->editsGameSettings();
  ListTexts& texts = listTexts();
  ComboListModel::Items items;
  // Carries no data, which tells it apart from the real modes; toUInt reports failure for it. It
  // has to stay in row 0, where onMultisampleModeChanged expects it.
  if (game)
    items.push_back({texts.use_global, QVariant()});
  const u32 limit = adapter ? adapter->max_multisamples : 8;
  // "Disabled" is stored as one sample, not as zero, so its data matches the default of the
  // "Multisamples" key.
  items.push_back({texts.disabled, QVariant::fromValue<quint32>(1u)});
  // One item per power of two up to the limit; `cache` keeps each text once made.
  const auto add_modes = [&items, limit](QList<QString>& cache, u32 bit, const auto& text) {
    // A limit of 8 gives 2, 4 and 8 for each kind, so with "Disabled" the list has seven entries,
    // or eight in a game's window. A limit that is not a power of two is rounded down to one by
    // the loop: 6 offers 2 and 4.
    for (u32 samples = 2; samples <= limit; samples *= 2)
    {
      // Position of the count in the cache: 2 has one trailing zero bit and gives 0, 4 gives 1,
      // and 8 gives 2. Since the loop always starts at 2 and doubles, the cache is filled without
      // gaps, and a lower limit later on just uses its first entries.
      const qsizetype step = std::countr_zero(samples) - 1;
      if (cache.size() <= step)
        cache.append(text(samples));
      items.push_back({cache[step], QVariant::fromValue<quint32>(samples | bit)});
    }
  };
  if (limit > 1)
  {
    add_modes(texts.msaa, 0u, [](u32 samples) { return tr("%1x MSAA").arg(samples); });
    add_modes(texts.ssaa, SSAA_BIT, [](u32 samples) { return tr("%1x SSAA").arg(samples); });
  }
  Refill(combo, items);

  // A game counts as following the global setting only when it has neither key. If one of them is
  // stored, the effective pair is looked up instead, so an override of a single key is still shown
  // as a mode.
  if (game && !m_dialog->containsSettingValue("GPU", "Multisamples") &&
      !m_dialog->containsSettingValue("GPU", "PerSampleShading"))
  {
    combo->setCurrentIndex(0);
  }
  else
  {
    // The bit is cleared from the stored count before the flag is added, so only the second key
    // decides between the two kinds. A count of 4 with per-sample shading gives 0x80000004, the
    // data of the "4x SSAA" entry.
    const u32 samples = static_cast<u32>(m_dialog->getEffectiveIntValue("GPU", "Multisamples", 1)) & ~SSAA_BIT;
    const u32 value = samples | (m_dialog->getEffectiveBoolValue("GPU", "PerSampleShading", false) ? SSAA_BIT : 0u);
    for (int i = 0; i < combo->count(); i++)
    {
      bool ok = false;
      // The conversion has to run before ok is tested, and the order within the condition ensures
      // that. Testing ok keeps an entry without data, which converts to 0, from ever matching.
      if (combo->itemData(i).toUInt(&ok) == value && ok)
      {
        combo->setCurrentIndex(i);
        break;
      }
    }
  }
  // Connected once the entry has been selected; earlier, showing the stored mode would already
  // write it back and could create an override in a game's file.
  connect(combo, &QComboBox::currentIndexChanged, this, &GraphicsSettingsWidget::onMultisampleModeChanged);
}

void GraphicsSettingsWidget::onMultisampleModeChanged(int index)
{
  // A box reports -1 when nothing is selected, for example while its list is emptied; that is not
  // a choice to store.
  if (index < 0)
    return;
  // In a game's window row 0 is the entry for the global setting. Both keys are removed together,
  // because a single one left behind would still count as an override when the list is next built.
  if (m_dialog->editsGameSettings() && index == 0)
  {
    m_dialog->removeSettingValue("GPU", "Multisamples");
    m_dialog->removeSettingValue("GPU", "PerSampleShading");
    return;
  }
  bool ok = false;
  const u32 data = m_ui.msaaMode->itemData(index).toUInt(&ok);
  // Splits the item's data into the two settings: 0x80000008 stores 8 samples with per-sample
  // shading on, 8 stores the same count with it off. Data that does not convert becomes 0, which
  // is stored as a single sample, the disabled state.
  const u32 samples = ok ? (data & ~SSAA_BIT) : 0u;
  m_dialog->setIntSettingValue("GPU", "Multisamples", static_cast<int>(samples != 0 ? samples : 1u));
  m_dialog->setBoolSettingValue("GPU", "PerSampleShading", ok && (data & SSAA_BIT) != 0);
}

// Works out the enabled state of all PGXP widgets from the settings. Nothing applies under the
// software renderer, whatever the stored switch says; the stored values are left alone, so they
// return with the renderer.
void GraphicsSettingsWidget::updatePGXPSettingsEnabled()
{
  const bool applies = getEffectiveRenderer() != GPURenderer::Software &&
                       m_dialog->getEffectiveBoolValue("GPU", "PGXPEnable", false);
  m_ui.tabs->setTabEnabled(GraphicsSettingsUi::PGXP_TAB, applies);
  // Disabling the page also disables the widgets on it, which covers "pgxpDisableOn2DPolygons", a
  // box that is not listed. The depth buffer box has to be listed, since it sits on the Rendering
  // tab and not on this page.
  for (QWidget* widget : std::initializer_list<QWidget*>{
         m_ui.pgxpTab, m_ui.pgxpGeometryToleranceLabel, m_ui.pgxpGeometryTolerance, m_ui.pgxpCulling,
         m_ui.pgxpTextureCorrection, m_ui.pgxpPreserveProjPrecision, m_ui.pgxpCPU, m_ui.pgxpVertexCache,
         m_ui.pgxpDepthBuffer})
  {
    widget->setEnabled(applies);
  }
  // Needs one condition more than its neighbours: perspective-correct colours are available only
  // while the texture correction is on too. The default of true repeats that of the binding table.
  m_ui.pgxpColorCorrection->setEnabled(applies &&
                                       m_dialog->getEffectiveBoolValue("GPU", "PGXPTextureCorrection", true));
  // The threshold row requires three things in turn: a hardware renderer, PGXP itself and its
  // depth buffer.
  const bool depth_buffer = applies && m_dialog->getEffectiveBoolValue("GPU", "PGXPDepthBuffer", false);
  m_ui.pgxpDepthClearThresholdLabel->setEnabled(depth_buffer);
  m_ui.pgxpDepthClearThreshold->setEnabled(depth_buffer);
}

void GraphicsSettingsWidget::onAspectRatioChanged()
{
  const std::string name = m_dialog->getEffectiveStringValue(
    "Display", "AspectRatio", Settings::GetDisplayAspectRatioName(DisplayAspectRatio::AutoGameNative));
  // The parser returns an optional, and an empty one never equals a value, so an unreadable name
  // counts as not custom and the number boxes stay hidden.
  const bool custom = Settings::ParseDisplayAspectRatio(name.c_str()) == DisplayAspectRatio::Custom;
  m_ui.customAspectRatioNumerator->setVisible(custom);
  m_ui.customAspectRatioSeparator->setVisible(custom);
  m_ui.customAspectRatioDenominator->setVisible(custom);
}

void GraphicsSettingsWidget::updateResolutionDependentOptions()
{
  const int scale = m_dialog->getEffectiveIntValue("GPU", "ResolutionScale", 1);
  const std::string filter = m_dialog->getEffectiveStringValue(
    "GPU", "TextureFilter", Settings::GetTextureFilterName(GPUTextureFilter::Nearest));
  // A name that parses as no filter counts as the default, Nearest, as its binding shows it.
  const bool nearest = Settings::ParseTextureFilterName(filter.c_str()).value_or(GPUTextureFilter::Nearest) ==
                       GPUTextureFilter::Nearest;
  const bool hardware = getEffectiveRenderer() != GPURenderer::Software;
  // Three conditions have to hold: with a hardware renderer, a scale of 4 and the nearest filter
  // the box is enabled, but at scale 1 or with another filter it is not.
  m_ui.forceRoundedTexcoords->setEnabled(hardware && scale > 1 && nearest);
  // The scaled dithering box depends on the resolution as well, so a change of scale has to pass
  // through here too.
  onTrueColorChanged();
}

void GraphicsSettingsWidget::onTrueColorChanged()
{
  const int scale = m_dialog->getEffectiveIntValue("GPU", "ResolutionScale", 1);
  const bool true_color = m_dialog->getEffectiveBoolValue("GPU", "TrueColor", false);
  // The software renderer has none of these, whatever the colour depth.
  const bool hardware = getEffectiveRenderer() != GPURenderer::Software;
  // Native scale leaves nothing to scale the pattern to, so 1 disables the box; 0, the automatic
  // scale, counts as scaled. True colour turns dithering and accurate blending off and debanding
  // on, so debanding and accurate blending are never enabled at the same time.
  m_ui.scaledDithering->setEnabled(hardware && scale != 1 && !true_color);
  m_ui.debanding->setEnabled(hardware && true_color);
  m_ui.accurateBlending->setEnabled(hardware && !true_color);
}

void GraphicsSettingsWidget::onDownsampleModeChanged()
{
  const std::string mode = m_dialog->getEffectiveStringValue(
    "GPU", "DownsampleMode", Settings::GetDownsampleModeName(GPUDownsampleMode::Disabled));
  // Compared without regard to case, like the parser bound to this box, so a value that selects
  // the Box entry in the list also reveals its scale.
  const bool box = strcasecmp(mode.c_str(), Settings::GetDownsampleModeName(GPUDownsampleMode::Box)) == 0;
  // Membership is tested first so that repeated calls neither add the spin box twice nor remove it
  // when it is already out. The mode box then gets the whole row.
  const bool in_layout = m_ui.gpuDownsampleLayout->indexOf(m_ui.gpuDownsampleScale) >= 0;
  if (box && !in_layout)
    m_ui.gpuDownsampleLayout->addWidget(m_ui.gpuDownsampleScale);
  else if (!box && in_layout)
    m_ui.gpuDownsampleLayout->removeWidget(m_ui.gpuDownsampleScale);
  // Needed in addition to the layout change: a widget removed from a layout keeps its parent and
  // would otherwise stay visible at its old place.
  m_ui.gpuDownsampleScale->setVisible(box);
}

// First step of a chain: the backend decides the containers, and the backend and container
// together decide the codecs. It rebuilds the container box and then passes on to the codec lists.
void GraphicsSettingsWidget::onMediaCaptureBackendChanged()
{
  const MediaCaptureBackend backend = getEffectiveCaptureBackend();
  QComboBox* combo = m_ui.captureContainer;
  QObject::disconnect(combo, nullptr, nullptr, nullptr);
  const QString& format = listTexts().described_name;
  ComboListModel::Items items;
  for (const auto& [name, description] : MediaCapture::GetContainerList(backend))
  {
    const QString data = QString::fromStdString(name);
    // Both values are given in one call, which replaces the placeholders in a single pass; with
    // two calls, a "%2" inside a description would be taken for a placeholder. The storage name is
    // kept as data, since the text is for display only.
    items.push_back({format.arg(QString::fromStdString(description), data), data});
  }
  Refill(combo, items);
  SWB::BindWidgetToStringSetting(m_dialog->gameSettingsInterface(), combo, "MediaCapture", "Container", "mp4");
  connect(combo, &QComboBox::currentIndexChanged, this, &GraphicsSettingsWidget::onMediaCaptureContainerChanged);
  // Called directly because the connection was made after the binding had selected its entry, so
  // no signal announces the selection. The codecs have to be rebuilt even if the container stays
  // the same, as they depend on the backend too.
  onMediaCaptureContainerChanged();
}

// Rebuilds both codec boxes for the current backend and container. Both values are read from the
// settings, so the container box must be bound to its new list before this is called.
void GraphicsSettingsWidget::onMediaCaptureContainerChanged()
{
  const MediaCaptureBackend backend = getEffectiveCaptureBackend();
  const std::string container = m_dialog->getEffectiveStringValue("MediaCapture", "Container", "mp4");
  // One routine for the video and the audio box, which differ only in the codec list and the key.
  // No connection is made after the binding, because nothing else on the page depends on the
  // codec.
  const auto refill = [this](QComboBox* combo, const MediaCapture::CodecList& codecs, const char* key) {
    QObject::disconnect(combo, nullptr, nullptr, nullptr);
    const ListTexts& texts = listTexts();
    ComboListModel::Items items;
    items.reserve(codecs.size() + 1);
    // The empty data equals the bound default, so this entry leaves the codec unnamed. It is there
    // even when the backend lists no codecs, so the box is never empty.
    items.push_back({texts.default_codec, QString()});
    for (const auto& [name, description] : codecs)
    {
      const QString data = QString::fromStdString(name);
      items.push_back({texts.described_name.arg(QString::fromStdString(description), data), data});
    }
    Refill(combo, items);
    SWB::BindWidgetToStringSetting(m_dialog->gameSettingsInterface(), combo, "MediaCapture", key, std::string());
  };
  refill(m_ui.videoCaptureCodec, MediaCapture::GetVideoCodecList(backend, container.c_str()), "VideoCodec");
  refill(m_ui.audioCaptureCodec, MediaCapture::GetAudioCodecList(backend, container.c_str()), "AudioCodec");
}

MediaCaptureBackend GraphicsSettingsWidget::getEffectiveCaptureBackend() const
{
  // Compared with case: anything but exactly "FFmpeg" is Media Foundation.
  const char* ffmpeg = MediaCapture::GetBackendName(MediaCaptureBackend::FFmpeg);
  const std::string name = m_dialog->getEffectiveStringValue("MediaCapture", "Backend", ffmpeg);
  // This must treat a name as the box's parser does, which also compares exactly; otherwise the
  // containers and codecs could belong to another backend than the one that is shown.
  return (name == ffmpeg) ? MediaCaptureBackend::FFmpeg : MediaCaptureBackend::MediaFoundation;
}

void GraphicsSettingsWidget::onMediaCaptureVideoEnabledChanged()
{
  const bool enabled = m_dialog->getEffectiveBoolValue("MediaCapture", "VideoCapture", true);
  for (QWidget* widget : std::initializer_list<QWidget*>{
         m_ui.videoCaptureCodecLabel, m_ui.videoCaptureCodec, m_ui.videoCaptureBitrateLabel, m_ui.videoCaptureBitrate,
         m_ui.videoCaptureResolutionLabel, m_ui.videoCaptureResolutionAuto, m_ui.enableVideoCaptureArguments,
         m_ui.videoCaptureArguments})
  {
    widget->setEnabled(enabled);
  }
  // Width and height are not in the list above because they depend on the automatic size as well.
  // That function checks both conditions, so calling it here covers a change of either.
  onMediaCaptureVideoAutoResolutionChanged();
}

void GraphicsSettingsWidget::onMediaCaptureVideoAutoResolutionChanged()
{
  // The size can be edited only while video is captured and the size is not automatic. With
  // capture off it stays disabled whatever the automatic switch says.
  const bool enabled = m_dialog->getEffectiveBoolValue("MediaCapture", "VideoCapture", true) &&
                       !m_dialog->getEffectiveBoolValue("MediaCapture", "VideoAutoSize", false);
  m_ui.videoCaptureWidth->setEnabled(enabled);
  m_ui.xLabel->setEnabled(enabled);
  m_ui.videoCaptureHeight->setEnabled(enabled);
}

void GraphicsSettingsWidget::onMediaCaptureAudioEnabledChanged()
{
  const bool enabled = m_dialog->getEffectiveBoolValue("MediaCapture", "AudioCapture", true);
  for (QWidget* widget : std::initializer_list<QWidget*>{
         m_ui.audioCaptureCodecLabel, m_ui.audioCaptureCodec, m_ui.audioCaptureBitrateLabel, m_ui.audioCaptureBitrate,
         m_ui.enableAudioCaptureArguments, m_ui.audioCaptureArguments})
  {
    widget->setEnabled(enabled);
  }
}

void GraphicsSettingsWidget::onEnableAnyTextureReplacementsChanged()
{
  m_ui.preloadTextureReplacements->setEnabled(
    m_dialog->getEffectiveBoolValue("TextureReplacements", "EnableVRAMWriteReplacements", false));
}

void GraphicsSettingsWidget::onEnableVRAMWriteDumpingChanged()
{
  // The dump options have no effect of their own, so they follow the main dumping switch; its
  // default of false repeats the one in the binding table.
  const bool enabled = m_dialog->getEffectiveBoolValue("TextureReplacements", "DumpVRAMWrites", false);
  for (QWidget* widget : std::initializer_list<QWidget*>{
         m_ui.setVRAMWriteAlphaChannel, m_ui.minDumpedVRAMWriteWidth, m_ui.minDumpedVRAMWriteHeight,
         m_ui.vramWriteDumpThresholdLabel, m_ui.vramWriteDumpThresholdSeparator})
  {
    widget->setEnabled(enabled);
  }
}

// Adds a group with crop and position controls to the Rendering tab, but only when a game's file
// is being edited and the game has a database entry. Otherwise it leaves without creating
// anything, so the rest of the page must not count on m_monitor's widgets being there.
void GraphicsSettingsWidget::createArcadeMonitorGroup()
{
  if (!m_dialog->gameSettingsInterface() || !m_dialog->hasArcadeEntry())
    return;
  const ArcadeDatabase::GameEntry* entry = ArcadeDatabase::GetGame(m_dialog->gameSetName());
  if (!entry)
    return;

  // The three numbers are copied, so the entry itself is not needed later. They serve as the
  // displayed value when there is no override and as the target of the restore button.
  m_monitor.database_top = entry->display.monitorCropTop;
  m_monitor.database_bottom = entry->display.monitorCropBottom;
  m_monitor.database_offset = entry->display.monitorOffsetX;

  m_monitor.group = new QGroupBox(tr("Arcade Monitor Adjustment"), m_ui.basicTab);
  QVBoxLayout* layout = new QVBoxLayout(m_monitor.group);
  QLabel* description =
    new QLabel(tr("Fine-tune the visible arcade monitor area for this game. Values from DedareVO are shown unless a "
                  "per-game override exists. Negative horizontal values move the image left; positive values move "
                  "it right."),
               m_monitor.group);
  description->setWordWrap(true);
  layout->addWidget(description);
  m_monitor.rows = new QFormLayout();
  layout->addLayout(m_monitor.rows);
  // Created before the spin boxes, although it is placed below them, because
  // updateArcadeMonitorRestoreEnabled uses it and their handlers call that function.
  m_monitor.restore = new QPushButton(tr("Restore DedareVO Defaults"), m_monitor.group);
  updateArcadeMonitorRestoreEnabled();

  // The rows have to exist by now, since the function adds the box to them. Crops start at 0,
  // while the horizontal position further down may also be negative.
  m_monitor.top =
    createArcadeMonitorSpinBox(tr("Top Crop:"), MONITOR_KEYS[0], m_monitor.database_top, 0,
                               tr("Crops scanlines from the top edge of the arcade image for this game."));
  m_monitor.bottom =
    createArcadeMonitorSpinBox(tr("Bottom Crop:"), MONITOR_KEYS[1], m_monitor.database_bottom, 0,
                               tr("Crops scanlines from the bottom edge of the arcade image for this game."));
  m_monitor.offset = createArcadeMonitorSpinBox(
    tr("Horizontal Position:"), MONITOR_KEYS[2], m_monitor.database_offset, -MONITOR_LIMIT,
    tr("Moves the arcade image horizontally. Negative values move left; positive values move right."));

  connect(m_monitor.restore, &QPushButton::clicked, this, &GraphicsSettingsWidget::restoreArcadeMonitorDefaults);
  layout->addWidget(m_monitor.restore, 0, Qt::AlignRight);
  m_dialog->addWidgetHelp(m_monitor.restore, tr("Restore DedareVO Defaults"), tr("Recommended"),
                          tr("Removes the three per-game arcade monitor overrides so this game follows DedareVO "
                             "again."));
  // The last item of the tab's layout is the expanding spacer, so the group goes one place before
  // it. Added at the end, it would be pushed to the bottom of the page.
  m_ui.verticalLayout_4->insertWidget(m_ui.verticalLayout_4->count() - 1, m_monitor.group);
}

QSpinBox* GraphicsSettingsWidget::createArcadeMonitorSpinBox(const QString& label, const char* key,
                                                             int database_value, int minimum, const QString& help)
{
  QSpinBox* box = new QSpinBox(m_monitor.group);
  // Set before the value, because setValue clamps to the range in force: a stored crop of 100
  // appears as 64.
  box->setRange(minimum, MONITOR_LIMIT);
  box->setSingleStep(1);
  // Shown within the range; the stored value stays as it is until the user changes it.
  box->setValue(m_dialog->getOptionalIntValue("Display", key, std::nullopt).value_or(database_value));
  // Connected after the value has been set, so showing an override does not store it again.
  // Returning to the database value passes no number: with a database value of 8, choosing 10
  // stores 10 and going back to 8 passes an empty optional instead of storing 8. Both captured
  // values outlive the call, the key because it is a literal.
  connect(box, &QSpinBox::valueChanged, this, [this, key, database_value](int value) {
    m_dialog->setIntSettingValue("Display", key, (value == database_value) ? std::nullopt : std::optional<int>(value));
    updateArcadeMonitorRestoreEnabled();
  });
  m_monitor.rows->addRow(label, box);
  m_dialog->addWidgetHelp(box, label, tr("DedareVO: %1").arg(database_value), help);
  return box;
}

void GraphicsSettingsWidget::updateArcadeMonitorRestoreEnabled()
{
  bool any = false;
  for (const char* key : MONITOR_KEYS)
    any = any || m_dialog->containsSettingValue("Display", key);
  // One override among the three is enough to make the button useful. It is asked for by key and
  // not by comparing the boxes with the database, since a stored value may be shown clamped.
  m_monitor.restore->setEnabled(any);
}

void GraphicsSettingsWidget::restoreArcadeMonitorDefaults()
{
  // The group exists only for a game's file, but the pointer is asked for again here and tested
  // before it is used.
  SettingsInterface* sif = m_dialog->gameSettingsInterface();
  if (!sif)
    return;
  for (const char* key : MONITOR_KEYS)
    sif->DeleteValue("Display", key);
  // The keys are deleted directly and then saved once, after the last of them, so the game's
  // settings are reloaded a single time with the three overrides gone together.
  m_dialog->saveAndReloadGameSettings();

  const std::array<std::pair<QSpinBox*, int>, 3> boxes = {{{m_monitor.top, m_monitor.database_top},
                                                           {m_monitor.bottom, m_monitor.database_bottom},
                                                           {m_monitor.offset, m_monitor.database_offset}}};
  for (const auto& [box, value] : boxes)
  {
    // The boxes still show the old numbers. Setting them with signals on would run the change
    // handlers, which write to the settings again for each box; blocked, the call only updates the
    // display. The previous state is put back afterwards instead of simply unblocking.
    const bool was_blocked = box->blockSignals(true);
    box->setValue(value);
    box->blockSignals(was_blocked);
  }
  // The handlers that normally refresh the button were kept quiet above, so its state is set here
  // by hand.
  m_monitor.restore->setEnabled(false);
}
