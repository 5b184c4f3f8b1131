// The device back ends behind AudioStream::CreateStream; their stream classes stay private to
// their files.
#pragma once

#include "util/audio_stream.h"

#include <memory>
#include <string>

class Error;

namespace CubebAudio {

std::unique_ptr<AudioStream> Create(u32 sample_rate, const AudioStreamParameters& parameters, const char* driver_name,
                                    const char* device_name, Error* error);
AudioStream::DriverList GetDriverNames();
AudioStream::DeviceList GetOutputDevices(const char* driver_name, u32 sample_rate);
std::string FormatError(int error);

// The latency in frames asked of cubeb, from the settings and the device's minimum (0 when
// unknown). In LowLatency a known minimum also becomes the stream's period hint.
u32 SelectLatencyFrames(const AudioStreamParameters& parameters, u32 sample_rate, u32 minimum_frames,
                        u32* period_hint);

} // namespace CubebAudio

namespace SDLAudio {

std::unique_ptr<AudioStream> Create(u32 sample_rate, const AudioStreamParameters& parameters, Error* error);

} // namespace SDLAudio
