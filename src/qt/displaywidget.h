// The render surface: a native window the graphics device draws into. It turns the window's
// events into signals for the emulation thread and feeds the input manager the pointer.
#pragma once

#include "common/types.h"

#include <QtCore/QPoint>
#include <QtWidgets/QWidget>

#include <array>

class AspectHintKeeper;

class DisplayWidget final : public QWidget
{
  Q_OBJECT

public:
  explicit DisplayWidget(QWidget* parent = nullptr);
  ~DisplayWidget() override;

  // Qt's button as a number: the index of its lowest set bit, 32 for none.
  static int GetButtonNumber(Qt::MouseButton button);
  // Qt's key with the keypad bit, so keypad keys differ from the main block.
  static u32 GetKeyCode(int key, Qt::KeyboardModifiers modifiers);

  bool isRelativeMode() const { return m_relative_mode; }
  bool isCursorClipped() const { return m_clip_mouse_enabled; }
  bool isCursorHidden() const { return m_cursor_hidden; }
  QPoint cursorAnchor() const { return m_relative_mode_anchor; }

  void updateRelativeMode(bool enabled);
  void updateCursor(bool hidden);
  void updateVirtualScreenRect();
  void resyncPointerPosition();

  bool isDestroying() const { return m_destroying; }
  void setDestroying() { m_destroying = true; }
  // Releases a pointer confinement; the main window calls it before it deletes the widget.
  void releaseCursorClip();

  bool isFixed16x9() const { return m_fixed_16x9; }
  void setFixed16x9(bool enabled);

  // The surface size last reported (physical pixels) and its scale.
  void setLastSurfaceSize(u32 width, u32 height, float scale);
  u32 lastWidth() const { return m_last_window_width; }
  u32 lastHeight() const { return m_last_window_height; }
  float lastScale() const { return m_last_window_scale; }

  // The host asks the main window to end the game or the program instead of closing.
  void handleCloseRequest();

Q_SIGNALS:
  void windowResizedEvent(int width, int height, float scale);
  // The window shows its picture again (restored from minimised, or exposed while paused): the
  // emulation thread presents it.
  void windowRestoredEvent();
  void windowKeyEvent(int key_code, bool pressed);
  void windowTextEntered(const QString& text);
  void windowMouseButtonEvent(int button, bool pressed);
  void windowMouseWheelEvent(const QPoint& angle_delta);
  void windowPointerResyncRequested(float x, float y);

protected:
  bool event(QEvent* event) override;
  bool eventFilter(QObject* watched, QEvent* event) override;
  // The graphics device draws the window; Qt paints nothing on it.
  QPaintEngine* paintEngine() const override { return nullptr; }
  bool nativeEvent(const QByteArray& event_type, void* message, qintptr* result) override;

private:
  void updateCursorAnchor();
  void handleMouseMove(QEvent* event);
  void handleKeyEvent(QEvent* event);
  void handleResize();
  void handleDoubleClick(QEvent* event);
  void takeKeyboardBackForBigPicture();
  qreal screenScale() const;

  static constexpr size_t MAX_HELD_KEYS = 32;

  QPoint m_relative_mode_saved_position;
  QPoint m_relative_mode_anchor;
  bool m_relative_mode = false;
  bool m_clip_mouse_enabled = false;
  bool m_cursor_hidden = false;
  bool m_destroying = false;
  bool m_fixed_16x9 = false;

  // Keys pressed with a modifier whose release is pending; fixed storage so that key events
  // never allocate.
  std::array<u32, MAX_HELD_KEYS> m_keys_pressed_with_modifiers = {};
  size_t m_num_keys_pressed_with_modifiers = 0;

  u32 m_last_window_width = 0;
  u32 m_last_window_height = 0;
  float m_last_window_scale = 1.0f;

  AspectHintKeeper* m_aspect_hint = nullptr;
};
