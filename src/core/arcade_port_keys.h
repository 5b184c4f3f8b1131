// The keys of the four "ArcadeControllerPortN" sections: one table for the arcade input code that
// reads and copies them and for the settings front ends that copy whole configurations, so that a
// configuration moves between them unchanged.
#pragma once

#include <iterator>

namespace ArcadePortKeys {

// Bindings: each a list of binding texts, one per alternative.
inline constexpr const char* BINDING_KEYS[] = {
  "Up",          "Down",           "Left",          "Right",         "Button1",   "Button2",  "Button3",
  "Button4",     "Button5",        "Button6",       "Coin",          "Start",     "TrackballX", "TrackballY",
  "TrackballLeft", "TrackballRight", "TrackballUp", "TrackballDown", "GunX",      "GunY",     "Trigger",
  "Reload",      "GSRIncrease",    "GSRDecrease",   "Steering",      "SteeringLeft", "SteeringRight", "Accelerator",
  "Brake",       "Clutch",         "GearUp",        "GearDown",      "Handbrake", "View",     "Horn",
  "MusicNext",   "MusicPrevious",  "Select",        "SelectUp",      "SelectDown", "SelectLeft", "SelectRight",
  "Enter",       "Sensor",
};
static_assert(std::size(BINDING_KEYS) == 44);

// Settings, grouped by the controller types that use them.
inline constexpr const char* TRACKBALL_SETTINGS[] = {"InputMode", "PhysicalDevice", "PhysicalDeviceName", "Screen",
                                                     "XSensitivity", "YSensitivity", "InvertX", "InvertY"};
inline constexpr const char* LIGHTGUN_EXTRA_SETTINGS[] = {"OffscreenReload", "CrosshairEnabled", "CrosshairImagePath",
                                                          "CrosshairScale"};
inline constexpr const char* SINDEN_SETTINGS[] = {"SindenBorder", "SindenBorderWidth"};
// Dead zone and sensitivity of steering, accelerator, brake and clutch.
inline constexpr const char* CURVE_SETTINGS[] = {"SteeringDeadzone",    "SteeringSensitivity", "AcceleratorDeadzone",
                                                 "AcceleratorSensitivity", "BrakeDeadzone",   "BrakeSensitivity",
                                                 "ClutchDeadzone",      "ClutchSensitivity"};
inline constexpr const char* OTHER_SETTINGS[] = {"Type", "Layout", "CrosshairSize", "UseButtonsAsAxis"};

} // namespace ArcadePortKeys
