// Named glyphs of the merged icon font (Font Awesome, ICON_FA_) and button-prompt font (ICON_PF_),
// as UTF-8, for labels such as fmt::format("{} {}", ICON_FA_FOLDER, name). Every glyph named here is
// in the ranges the ImGui manager loads.
#pragma once

// Font Awesome 5 (solid).
inline constexpr const char ICON_FA_CHECK[] = "\xEF\x80\x8C";         // U+F00C
inline constexpr const char ICON_FA_TIMES[] = "\xEF\x80\x8D";         // U+F00D
inline constexpr const char ICON_FA_FOLDER[] = "\xEF\x81\xBB";        // U+F07B
inline constexpr const char ICON_FA_FOLDER_OPEN[] = "\xEF\x81\xBC";   // U+F07C
inline constexpr const char ICON_FA_SQUARE[] = "\xEF\x83\x88";        // U+F0C8
inline constexpr const char ICON_FA_CHECK_SQUARE[] = "\xEF\x85\x8A";  // U+F14A
inline constexpr const char ICON_FA_FILE[] = "\xEF\x85\x9B";          // U+F15B
inline constexpr const char ICON_FA_WINDOW_CLOSE[] = "\xEF\x90\x90";  // U+F410
inline constexpr const char ICON_FA_FOLDER_PLUS[] = "\xEF\x99\x9E";   // U+F65E
inline constexpr const char ICON_FA_BACKWARD[] = "\xEF\x81\x8A";      // U+F04A
inline constexpr const char ICON_FA_PLAY[] = "\xEF\x81\x8B";          // U+F04B
inline constexpr const char ICON_FA_SAVE[] = "\xEF\x83\x87";          // U+F0C7
inline constexpr const char ICON_FA_LIGHTBULB[] = "\xEF\x83\xAB";     // U+F0EB
inline constexpr const char ICON_FA_FOLDER_MINUS[] = "\xEF\x99\x9D";  // U+F65D
inline constexpr const char ICON_FA_FAST_FORWARD[] = "\xEF\x81\x90";  // U+F050
inline constexpr const char ICON_FA_POWER_OFF[] = "\xEF\x80\x91";     // U+F011
inline constexpr const char ICON_FA_SYNC[] = "\xEF\x80\xA1";          // U+F021
inline constexpr const char ICON_FA_DOWNLOAD[] = "\xEF\x80\x99";      // U+F019
inline constexpr const char ICON_FA_CAMERA[] = "\xEF\x80\xB0";        // U+F030
inline constexpr const char ICON_FA_TROPHY[] = "\xEF\x82\x91";        // U+F091
inline constexpr const char ICON_FA_WRENCH[] = "\xEF\x82\xAD";        // U+F0AD
inline constexpr const char ICON_FA_UNDO[] = "\xEF\x83\xA2";          // U+F0E2
inline constexpr const char ICON_FA_GLOBE[] = "\xEF\x82\xAC";         // U+F0AC
inline constexpr const char ICON_FA_COMMENT[] = "\xEF\x81\xB5";       // U+F075
inline constexpr const char ICON_FA_GAMEPAD[] = "\xEF\x84\x9B";       // U+F11B
inline constexpr const char ICON_FA_SLIDERS_H[] = "\xEF\x87\x9E";     // U+F1DE
inline constexpr const char ICON_FA_STOPWATCH[] = "\xEF\x8B\xB2";     // U+F2F2
inline constexpr const char ICON_FA_PEOPLE_CARRY[] = "\xEF\x93\x8E";  // U+F4CE
inline constexpr const char ICON_FA_MAGIC[] = "\xEF\x95\xBA";         // U+F57A
inline constexpr const char ICON_FA_SEARCH[] = "\xEF\x80\x82";        // U+F002
inline constexpr const char ICON_FA_LIST[] = "\xEF\x80\xBA";          // U+F03A
inline constexpr const char ICON_FA_BORDER_ALL[] = "\xEF\xA1\x8C";    // U+F84C
inline constexpr const char ICON_FA_PLAY_CIRCLE[] = "\xEF\x85\x84";   // U+F144
inline constexpr const char ICON_FA_CHEVRON_UP[] = "\xEF\x81\xB7";    // U+F077
inline constexpr const char ICON_FA_CHEVRON_DOWN[] = "\xEF\x81\xB8";  // U+F078
inline constexpr const char ICON_FA_KEYBOARD[] = "\xEF\x84\x9C";      // U+F11C
inline constexpr const char ICON_FA_TRASH[] = "\xEF\x87\xB8";         // U+F1F8
// The general settings pages' rows.
inline constexpr const char ICON_FA_SORT[] = "\xEF\x83\x9C";        // U+F0DC
inline constexpr const char ICON_FA_SORT_ALPHA_DOWN[] = "\xEF\x85\x9D"; // U+F15D
inline constexpr const char ICON_FA_SEARCH_PLUS[] = "\xEF\x80\x8E"; // U+F00E
inline constexpr const char ICON_FA_NETWORK_WIRED[] = "\xEF\x9B\xBF"; // U+F6FF
inline constexpr const char ICON_FA_HASHTAG[] = "\xEF\x8A\x92";     // U+F292
inline constexpr const char ICON_FA_DESKTOP[] = "\xEF\x84\x88";     // U+F108
inline constexpr const char ICON_FA_PLUG[] = "\xEF\x87\xA6";        // U+F1E6
inline constexpr const char ICON_FA_PAUSE[] = "\xEF\x81\x8C";       // U+F04C
inline constexpr const char ICON_FA_VIDEO[] = "\xEF\x80\xBD";       // U+F03D
inline constexpr const char ICON_FA_WINDOW_MAXIMIZE[] = "\xEF\x8B\x90"; // U+F2D0
inline constexpr const char ICON_FA_MOUSE[] = "\xEF\xA3\x8C";       // U+F8CC
inline constexpr const char ICON_FA_MOUSE_POINTER[] = "\xEF\x89\x85"; // U+F245
inline constexpr const char ICON_FA_WAND_MAGIC[] = "\xEF\x83\x90";  // U+F0D0
inline constexpr const char ICON_FA_PAINT_BRUSH[] = "\xEF\x87\xBC"; // U+F1FC
inline constexpr const char ICON_FA_LANGUAGE[] = "\xEF\x86\xAB";    // U+F1AB
inline constexpr const char ICON_FA_CHARGING_STATION[] = "\xEF\x97\xA7"; // U+F5E7
inline constexpr const char ICON_FA_CLOCK[] = "\xEF\x80\x97";       // U+F017
inline constexpr const char ICON_FA_RULER[] = "\xEF\x95\x85";       // U+F545
inline constexpr const char ICON_FA_BARS[] = "\xEF\x83\x89";        // U+F0C9
inline constexpr const char ICON_FA_BATTERY_HALF[] = "\xEF\x89\x82"; // U+F242
inline constexpr const char ICON_FA_SPINNER[] = "\xEF\x84\x90";     // U+F110
inline constexpr const char ICON_FA_RULER_HORIZONTAL[] = "\xEF\x95\x87"; // U+F547
inline constexpr const char ICON_FA_RULER_VERTICAL[] = "\xEF\x95\x88"; // U+F548
// The achievements window's unlocked rows. Font Awesome's own code point, not U+1F513: the 16-bit
// ImWchar of Debian's Dear ImGui holds no code point above U+FFFF.
inline constexpr const char ICON_FA_UNLOCK[] = "\xEF\x82\x9C";      // U+F09C

// Button prompts: gamepad.
inline constexpr const char ICON_PF_BUTTON_X[] = "\xE2\x87\x90";      // U+21D0, left face button
inline constexpr const char ICON_PF_START[] = "\xE2\x87\xBB";         // U+21FB
inline constexpr const char ICON_PF_DPAD_LEFT_RIGHT[] = "\xE2\x89\xBE"; // U+227E
inline constexpr const char ICON_PF_BUTTON_Y[] = "\xE2\x87\x91";      // U+21D1, top face button
inline constexpr const char ICON_PF_BUTTON_B[] = "\xE2\x87\x92";      // U+21D2, right face button
inline constexpr const char ICON_PF_BUTTON_A[] = "\xE2\x87\x93";      // U+21D3, bottom face button
inline constexpr const char ICON_PF_DPAD_UP_DOWN[] = "\xE2\x89\xBF";  // U+227F
inline constexpr const char ICON_PF_DPAD[] = "\xE2\x8A\x84";          // U+2284

// Button prompts: keyboard. The prompt font draws its arrows in Unicode's order: U+23F4 left, U+23F5
// right, U+23F6 up, U+23F7 down (its glyph list names U+23F5 and U+23F6 the other way round).
inline constexpr const char ICON_PF_ARROW_LEFT[] = "\xE2\x8F\xB4";    // U+23F4
inline constexpr const char ICON_PF_ARROW_UP[] = "\xE2\x8F\xB6";      // U+23F6
inline constexpr const char ICON_PF_F1[] = "\xE2\x91\xA0";            // U+2460
inline constexpr const char ICON_PF_F3[] = "\xE2\x91\xA2";            // U+2462
inline constexpr const char ICON_PF_F11[] = "\xE2\x91\xAA";           // U+246A
inline constexpr const char ICON_PF_F2[] = "\xE2\x91\xA1";            // U+2461
inline constexpr const char ICON_PF_F4[] = "\xE2\x91\xA3";            // U+2463
inline constexpr const char ICON_PF_ARROW_RIGHT[] = "\xE2\x8F\xB5";   // U+23F5
inline constexpr const char ICON_PF_ARROW_DOWN[] = "\xE2\x8F\xB7";    // U+23F7
inline constexpr const char ICON_PF_BACKSPACE[] = "\xE2\x90\xAD";     // U+242D
inline constexpr const char ICON_PF_ENTER[] = "\xE2\x90\xAE";         // U+242E
inline constexpr const char ICON_PF_ESC[] = "\xE2\x90\xAF";           // U+242F
inline constexpr const char ICON_PF_KEYBOARD[] = "\xE2\x90\xBD";      // U+243D
// Keys shown together for one action.
inline constexpr const char ICON_PF_ARROWS_UP_DOWN[] = "\xE2\x8F\xB6\xE2\x8F\xB7";    // U+23F6 U+23F7
inline constexpr const char ICON_PF_ARROWS_LEFT_RIGHT[] = "\xE2\x8F\xB4\xE2\x8F\xB5"; // U+23F4 U+23F5
inline constexpr const char ICON_PF_ARROWS[] = "\xE2\x8F\xB6\xE2\x8F\xB7\xE2\x8F\xB4\xE2\x8F\xB5"; // up down left right
