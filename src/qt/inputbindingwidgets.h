// The binding button of every binding row and the dialog that edits a key's list of bindings.
// Both listen for the next input through one capture core.
#pragma once

#include "util/input_binding_collector.h"
#include "util/input_types.h"

#include "common/types.h"

#include <QtCore/QPoint>
#include <QtWidgets/QDialog>
#include <QtWidgets/QPushButton>

#include <functional>
#include <string>
#include <vector>

class QEvent;
class QLabel;
class QListWidget;
class QSlider;
class QTimer;
class QWidget;
class SettingsInterface;

// The emulation-thread requests a binding write makes. The program's go to g_emu_thread; tests
// install one that records.
class InputBindingReloads
{
public:
  virtual ~InputBindingReloads();

  virtual void reloadGameSettings();
  virtual void reloadInputBindings();
  virtual void updateControllerSettings();

  // The requests from now on go to `reloads`; null restores the emulation thread's.
  static void SetOverride(InputBindingReloads* reloads);
  static InputBindingReloads& Get();
};

// The settings key a binding widget edits, in a settings interface or (null) the base layer.
struct InputBindingTarget
{
  SettingsInterface* sif = nullptr;
  InputBindingInfo::Type type = InputBindingInfo::Type::Unknown;
  std::string section;
  std::string key;

  std::vector<std::string> read() const;
  // Writes the interface or the base layer, then has the emulation thread reload.
  void write(const std::function<void(SettingsInterface&, const char* section, const char* key)>& change) const;
};

// One listening period: its countdown, what it has captured, and the rules that turn events
// into keys.
class InputBindingCapture
{
public:
  static constexpr u32 LISTEN_SECONDS = 5;
  static constexpr int MOUSE_MOVE_THRESHOLD = 50;

  // What the event filter does with an event while listening.
  struct FilterResult
  {
    bool consumed = false;
    bool commit = false;
  };

  // Starts listening: empties the captured keys and value ranges, starts the countdown, and
  // routes `owner`'s Qt events and every device input to it.
  template<typename Owner>
  void start(Owner* owner, u32 seconds, bool mouse_mapping);
  // Ends listening; the value ranges stay until the next start.
  void stop(QWidget* owner);
  // A tick of the countdown; true when it has run out.
  bool tick() { return m_timer && --m_remaining_seconds == 0; }

  bool isListening() const { return m_timer != nullptr; }
  u32 remainingSeconds() const { return m_remaining_seconds; }
  bool mouseMappingEnabled() const { return m_mouse_mapping; }
  const std::vector<InputBindingKey>& keys() const { return m_collector.Keys(); }
  // The binding string of the captured keys; empty when nothing was captured or it has no text.
  std::string text(InputBindingInfo::Type type) const;

  // The event filter's rows. Mouse buttons are captured only when `bind_mouse_buttons`, and then
  // their release commits.
  FilterResult filterEvent(QEvent* event, bool bind_mouse_buttons);
  // A device input from the intercept hook; true when the capture is complete.
  bool addDeviceInput(InputBindingKey key, float value, bool allow_chords);

  // The key of a Qt event, as stored in binding strings.
  static InputBindingKey KeyFromKeyEvent(int key, bool keypad);
  static InputBindingKey KeyFromMouseButton(u32 buttons);

private:
  template<typename Receiver>
  static void Hook(Receiver* receiver);
  static void Unhook(const QObject* owner);

  QTimer* m_timer = nullptr;
  u32 m_remaining_seconds = 0;
  InputBindingCollector m_collector;
  QPoint m_start_position;
  bool m_mouse_mapping = false;
};

class InputBindingWidget : public QPushButton
{
  Q_OBJECT

public:
  explicit InputBindingWidget(QWidget* parent);
  InputBindingWidget(QWidget* parent, SettingsInterface* sif, InputBindingInfo::Type bind_type,
                     std::string section_name, std::string key_name);
  ~InputBindingWidget() override;

  void initialize(SettingsInterface* sif, InputBindingInfo::Type bind_type, std::string section_name,
                  std::string key_name);

  // "UI"/"EnableMouseMapping" of the interface (or the base layer), unless Raw Input reads the mice.
  static bool isMouseMappingEnabled(SettingsInterface* sif);

  bool isListeningForInput() const { return m_capture.isListening(); }
  const std::vector<std::string>& bindings() const { return m_bindings; }
  const InputBindingTarget& target() const { return m_target; }

protected:
  virtual void startListeningForInput(u32 timeout_in_seconds);
  virtual void stopListeningForInput();
  virtual void openDialog();

public Q_SLOTS:
  void clearBinding();
  void reloadBinding();
  void onClicked();
  void onInputListenTimerTimeout();
  void inputManagerHookCallback(InputBindingKey key, float value);

protected:
  bool event(QEvent* event) override;
  bool eventFilter(QObject* watched, QEvent* event) override;
  void mousePressEvent(QMouseEvent* event) override;
  void mouseReleaseEvent(QMouseEvent* event) override;

private:
  void updateText();
  void setNewBinding();
  void commit();
  void showCountdown();

  InputBindingTarget m_target;
  std::vector<std::string> m_bindings;
  InputBindingCapture m_capture;
  u32 m_mouse_buttons_pressed = 0;
};

class InputBindingDialog : public QDialog
{
  Q_OBJECT

public:
  InputBindingDialog(SettingsInterface* sif, InputBindingInfo::Type bind_type, std::string section_name,
                     std::string key_name, std::vector<std::string> bindings, QWidget* parent);
  ~InputBindingDialog() override;

  bool isListeningForInput() const { return m_capture.isListening(); }
  const std::vector<std::string>& bindings() const { return m_bindings; }

protected:
  virtual void startListeningForInput(u32 timeout_in_seconds);
  virtual void stopListeningForInput();

public Q_SLOTS:
  void onAddBindingButtonClicked();
  void onRemoveBindingButtonClicked();
  void onClearBindingsButtonClicked();
  void onInputListenTimerTimeout();
  void inputManagerHookCallback(InputBindingKey key, float value);

protected:
  bool eventFilter(QObject* watched, QEvent* event) override;

private:
  void buildWindow();
  void setupSensitivity();
  void resetSlider(QSlider* slider, int value, const std::string& key);
  void updateList();
  void saveListToSettings();
  void addNewBinding();
  void showCountdown();
  void setButtonsEnabled(bool enabled);

  InputBindingTarget m_target;
  std::vector<std::string> m_bindings;
  InputBindingCapture m_capture;

  QLabel* m_status = nullptr;
  QListWidget* m_binding_list = nullptr;
  QWidget* m_sensitivity_widget = nullptr;
  std::vector<QWidget*> m_listen_disabled;
};
