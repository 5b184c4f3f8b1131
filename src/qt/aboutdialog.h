// The about box: the build's facts, the project's links and the notices; seven quick clicks on the
// icon send a creature walking across it to a tune.
#pragma once

#include "common/types.h"

#include <QtGui/QPixmap>
#include <QtWidgets/QDialog>

#include <array>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <vector>

class AudioStream;
class Error;
class QLabel;
class QTimer;

// Plays an MP3 from memory: decoded whole when started, then handed to an output stream as it
// drains. Nothing is written to disk.
class AboutSoundPlayer
{
public:
  // Opens an output stream at the sample rate; null when none opens.
  using StreamFactory = std::function<std::unique_ptr<AudioStream>(u32 sample_rate, Error* error)>;

  // A stream of the configured back end, driver and device.
  static std::unique_ptr<AudioStream> OpenConfiguredStream(u32 sample_rate, Error* error);

  AboutSoundPlayer();
  ~AboutSoundPlayer();

  void setStreamFactory(StreamFactory factory) { m_factory = std::move(factory); }

  // False, with nothing playing, when the data holds no sound or no stream opens.
  bool start(std::span<const u8> mp3);
  // Tops the stream up with the next frames.
  void feed();
  void stop();

  bool isPlaying() const { return static_cast<bool>(m_stream); }

private:
  StreamFactory m_factory;
  std::unique_ptr<AudioStream> m_stream;
  std::vector<s16> m_frames; // stereo
  size_t m_position = 0;     // in frames
};

class AboutDialog final : public QDialog
{
  Q_OBJECT

public:
  // Milliseconds on a clock that never goes back.
  using Clock = std::function<u64()>;

  static constexpr int CLICKS_TO_START = 7;
  static constexpr u64 CLICK_GAP_MS = 4000;
  static constexpr u64 WALK_MS = 8000;
  static constexpr u64 FRAME_MS = 120;

  // The description's addresses; an empty one leaves its link out.
  struct Links
  {
    QString contact_address;
    QString icon_credit;
    QString icon_credit_url;
    QString license_url;
    QString repository_url;
    QString support_url;
  };

  explicit AboutDialog(QWidget* parent = nullptr);
  ~AboutDialog() override;

  static void showThirdPartyNotices(QWidget* parent);
  // The description's rich text.
  static QString descriptionText(const Links& links);

  // The clock behind the click and walk timing, and the sound's output (tests).
  void setClock(Clock clock) { m_clock = std::move(clock); }
  void setSoundStreamFactory(AboutSoundPlayer::StreamFactory factory);

  bool isAnimating() const { return m_animating; }
  QLabel* iconLabel() const { return m_icon; }
  QLabel* titleLabel() const { return m_title; }
  QLabel* walker() const { return m_walker; }
  int animationFrame() const { return m_frame; }

  // The walk's step, run by its timer every 16 ms.
  void updateAnimation();

protected:
  bool eventFilter(QObject* object, QEvent* event) override;

private:
  void onIconClicked();
  void startAnimation();
  void stopAnimation();

  QLabel* m_icon = nullptr;
  QLabel* m_title = nullptr;
  QString m_title_text;

  Clock m_clock;
  int m_click_count = 0;
  std::optional<u64> m_last_click_ms;
  u64 m_animation_start_ms = 0;

  std::array<QPixmap, 4> m_frames;
  int m_frame = 0;
  bool m_animating = false;
  QLabel* m_walker = nullptr;
  QTimer* m_walk_timer = nullptr;
  AboutSoundPlayer m_sound;
};
