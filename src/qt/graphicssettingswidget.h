// The "Graphics" page: renderer and adapter above seven tabs (rendering, advanced, PGXP, OSD,
// capture, texture replacements, debugging). One class serves the global window and a game's
// window; every option is bound to its setting, and the slots keep the options that depend on the
// renderer, the adapter and other settings enabled, shown and listed by the effective values.
#pragma once

#include "qt/combolistmodel.h"

#include "util/gpu_device.h"

#include <QtWidgets/QWidget>

#include <initializer_list>
#include <optional>
#include <span>
#include <utility>
#include <vector>

class QCheckBox;
class QComboBox;
class QDoubleSpinBox;
class QEvent;
class QFormLayout;
class QGroupBox;
class QHBoxLayout;
class QLabel;
class QLineEdit;
class QPushButton;
class QSpinBox;
class QTabWidget;
class QVBoxLayout;
class SettingsWindow;

enum class GPURenderer : u8;
enum class MediaCaptureBackend : u8;

// The page's form: every widget, named as the page's rules and tests address them. Texts are set
// by retranslateUi.
struct GraphicsSettingsUi
{
  static constexpr int PGXP_TAB = 2;
  static constexpr int TEXTURE_REPLACEMENTS_TAB = 5;
  static constexpr int DEBUG_TAB = 6;

  void setupUi(QWidget* form);
  void retranslateUi();

  QComboBox* renderer;
  QComboBox* adapter;
  QTabWidget* tabs;
  QWidget* basicTab;
  QWidget* pgxpTab;

  // Rendering
  QVBoxLayout* verticalLayout_4;
  QLabel* resolutionScaleLabel;
  QComboBox* resolutionScale;
  QLabel* gpuDownsampleLabel;
  QHBoxLayout* gpuDownsampleLayout;
  QComboBox* gpuDownsampleMode;
  QSpinBox* gpuDownsampleScale;
  QLabel* textureFilteringLabel;
  QComboBox* textureFiltering;
  QComboBox* spriteTextureFiltering;
  QComboBox* displayAspectRatio;
  QSpinBox* customAspectRatioNumerator;
  QLabel* customAspectRatioSeparator;
  QSpinBox* customAspectRatioDenominator;
  QComboBox* displayDeinterlacing;
  QComboBox* displayCropMode;
  QComboBox* displayScaling;
  QCheckBox* trueColor;
  QCheckBox* pgxpEnable;
  QCheckBox* pgxpDepthBuffer;

  // Advanced
  QLabel* exclusiveFullscreenLabel;
  QComboBox* fullscreenMode;
  QComboBox* exclusiveFullscreenControl;
  QComboBox* displayAlignment;
  QComboBox* displayRotation;
  QCheckBox* threadedPresentation;
  QCheckBox* blitSwapChain;
  QLabel* msaaModeLabel;
  QComboBox* msaaMode;
  QLabel* gpuLineDetectModeLabel;
  QComboBox* gpuLineDetectMode;
  QCheckBox* debanding;
  QCheckBox* scaledDithering;
  QCheckBox* accurateBlending;
  QCheckBox* forceRoundedTexcoords;
  QCheckBox* gpuThread;
  QCheckBox* useSoftwareRendererForReadbacks;

  // PGXP
  QLabel* pgxpGeometryToleranceLabel;
  QDoubleSpinBox* pgxpGeometryTolerance;
  QLabel* pgxpDepthClearThresholdLabel;
  QDoubleSpinBox* pgxpDepthClearThreshold;
  QCheckBox* pgxpTextureCorrection;
  QCheckBox* pgxpColorCorrection;
  QCheckBox* pgxpCulling;
  QCheckBox* pgxpPreserveProjPrecision;
  QCheckBox* pgxpCPU;
  QCheckBox* pgxpVertexCache;

  // OSD and capture
  QSpinBox* osdScale;
  QComboBox* screenshotSize;
  QComboBox* screenshotFormat;
  QComboBox* mediaCaptureBackend;
  QComboBox* captureContainer;
  QCheckBox* enableVideoCapture;
  QCheckBox* enableAudioCapture;
  QLabel* videoCaptureCodecLabel;
  QComboBox* videoCaptureCodec;
  QLabel* videoCaptureBitrateLabel;
  QSpinBox* videoCaptureBitrate;
  QLabel* videoCaptureResolutionLabel;
  QSpinBox* videoCaptureWidth;
  QLabel* xLabel;
  QSpinBox* videoCaptureHeight;
  QCheckBox* videoCaptureResolutionAuto;
  QCheckBox* enableVideoCaptureArguments;
  QLineEdit* videoCaptureArguments;
  QLabel* audioCaptureCodecLabel;
  QComboBox* audioCaptureCodec;
  QLabel* audioCaptureBitrateLabel;
  QSpinBox* audioCaptureBitrate;
  QCheckBox* enableAudioCaptureArguments;
  QLineEdit* audioCaptureArguments;

  // Texture replacements and debugging
  QCheckBox* vramWriteReplacement;
  QCheckBox* preloadTextureReplacements;
  QCheckBox* vramWriteDumping;
  QCheckBox* setVRAMWriteAlphaChannel;
  QLabel* vramWriteDumpThresholdLabel;
  QSpinBox* minDumpedVRAMWriteWidth;
  QLabel* vramWriteDumpThresholdSeparator;
  QSpinBox* minDumpedVRAMWriteHeight;
  QLabel* gpuWireframeModeLabel;
  QComboBox* gpuWireframeMode;

private:
  enum class TextKind : u8
  {
    Text,
    Title,
    Suffix,
    Tab,
  };
  struct SourceText
  {
    QObject* object;
    TextKind kind;
    const char* text;
  };

  template<typename T>
  T* make(QWidget* parent, const char* name, const char* text = nullptr);
  void setText(QObject* object, TextKind kind, const char* text);
  // Two columns of check boxes, filled row by row.
  void addCheckBoxGrid(QFormLayout* form, QWidget* parent, const char* name,
                       std::initializer_list<std::pair<const char*, const char*>> boxes);

  QWidget* m_form = nullptr;
  std::vector<SourceText> m_texts;
};

class GraphicsSettingsWidget final : public QWidget
{
  Q_OBJECT

public:
  using AdapterListSource = GPUDevice::AdapterInfoList (*)(RenderAPI api);

  GraphicsSettingsWidget(SettingsWindow* dialog, QWidget* parent);
  ~GraphicsSettingsWidget() override;

  // Where every page gets its adapter records; null restores GPUDevice::GetAdapterListForAPI.
  static void setAdapterListSource(AdapterListSource source);

  // The effective GPU/Renderer; a name that does not parse is Automatic.
  GPURenderer getEffectiveRenderer() const;

public Q_SLOTS:
  void onShowDebugSettingsChanged(bool enabled);
  void updateRendererDependentOptions();
  void updatePGXPSettingsEnabled();
  void onAspectRatioChanged();
  void updateResolutionDependentOptions();
  void onTrueColorChanged();
  void onDownsampleModeChanged();
  void onMediaCaptureBackendChanged();
  void onMediaCaptureContainerChanged();
  void onMediaCaptureVideoEnabledChanged();
  void onMediaCaptureVideoAutoResolutionChanged();
  void onMediaCaptureAudioEnabledChanged();
  void onEnableAnyTextureReplacementsChanged();
  void onEnableVRAMWriteDumpingChanged();

protected:
  void changeEvent(QEvent* event) override;

private:
  // The texts of the rebuilt lists' own items, made once per language.
  struct ListTexts
  {
    QString default_adapter;
    QString default_codec;
    QString borderless;
    QString use_global;
    QString disabled;
    QString described_name;
    // The resolution list's items, index = scale; grown as an adapter needs more.
    std::vector<ComboListModel::Item> scales;
    // Index = log2(samples) - 1.
    QList<QString> msaa;
    QList<QString> ssaa;
  };

  struct ArcadeMonitor
  {
    QGroupBox* group = nullptr;
    QFormLayout* rows = nullptr;
    QSpinBox* top = nullptr;
    QSpinBox* bottom = nullptr;
    QSpinBox* offset = nullptr;
    int database_top = 0;
    int database_bottom = 0;
    int database_offset = 0;
    QPushButton* restore = nullptr;
  };

  void setupUi();
  void populateOptionLists();
  void bindRenderingTab();
  void bindAdvancedAndPGXPTabs();
  void bindOSDAndCaptureTabs();
  void bindTextureReplacementTab();
  void bindDebugDeviceOptions();
  void registerHelp();

  // The adapter whose modes and limits apply; null when none is chosen.
  const GPUDevice::AdapterInfo* refillAdapters();
  void refillFullscreenModes(const GPUDevice::AdapterInfo* adapter);
  void refillResolutionScales(const GPUDevice::AdapterInfo* adapter);
  void refillMultisampleModes(const GPUDevice::AdapterInfo* adapter);
  ListTexts& listTexts();
  std::span<const ComboListModel::Item> scaleItems(u32 max_scale);
  void onMultisampleModeChanged(int index);
  MediaCaptureBackend getEffectiveCaptureBackend() const;

  void createArcadeMonitorGroup();
  QSpinBox* createArcadeMonitorSpinBox(const QString& label, const char* key, int database_value, int minimum,
                                       const QString& help);
  void updateArcadeMonitorRestoreEnabled();
  void restoreArcadeMonitorDefaults();

  SettingsWindow* m_dialog;
  GraphicsSettingsUi m_ui;
  GPUDevice::AdapterInfoList m_adapters;
  // The API the adapter list was fetched for; none before the first fetch.
  RenderAPI m_adapters_api = RenderAPI::None;
  // Empty until a list is first built, and again after a language change.
  std::optional<ListTexts> m_list_texts;
  ArcadeMonitor m_monitor;
};
