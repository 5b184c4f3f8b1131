<?xml version="1.0" encoding="utf-8"?>
<!DOCTYPE TS>
<TS version="2.1" language="ko_KR">
<context>
    <name>AboutDialog</name>
    <message>
        <source>About Vorlax</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Vorlax: an emulator for arcade boards built on the first PlayStation&apos;s hardware.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Third-Party Notices</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Vorlax uses Qt, Dear ImGui, zlib, zstd, minizip and the other libraries listed in its documentation, each under its own licence.</source>
        <translation type="unfinished"></translation>
    </message>
</context>
<context>
    <name>CPUExecutionMode</name>
    <message>
        <source>Interpreter (Slowest)</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Cached Interpreter (Faster)</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Recompiler (Fastest)</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>New Recompiler (Experimental)</source>
        <translation type="unfinished"></translation>
    </message>
</context>
<context>
    <name>ControllerSettingsWindow</name>
    <message>
        <source>Global Settings</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Player 1</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Hotkeys</source>
        <translation type="unfinished"></translation>
    </message>
</context>
<context>
    <name>DebuggerWindow</name>
    <message>
        <source>Invalid address. It should be in hex (0x12345678 or 12345678)</source>
        <translation type="unfinished"></translation>
    </message>
</context>
<context>
    <name>DisplayCropMode</name>
    <message>
        <source>None</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Only Overscan Area</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>All Borders</source>
        <translation type="unfinished"></translation>
    </message>
</context>
<context>
    <name>EmuThread</name>
    <message>
        <source>Failed to boot system: %1</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Error</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Scale: %1x</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Game: %1 FPS</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Video: %1 FPS (%2%)</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Failed to load state: %1</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Failed to save state: %1</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>No resume save state found.</source>
        <translation type="unfinished"></translation>
    </message>
</context>
<context>
    <name>GPURenderer</name>
    <message>
        <source>Automatic</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Direct3D 11</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Direct3D 12</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Vulkan</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>OpenGL</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Software</source>
        <translation type="unfinished"></translation>
    </message>
</context>
<context>
    <name>GameListSettingsWidget</name>
    <message>
        <source>Select Content Directory</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Scan Recursively?</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Would you like to scan the directory &quot;%1&quot; recursively?

Scanning recursively takes more time, but will identify files in subdirectories.</source>
        <translation type="unfinished"></translation>
    </message>
</context>
<context>
    <name>MainWindow</name>
    <message>
        <source>%1x Scale</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Destination File</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Save States Not Available</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Save states are not yet implemented for this arcade system and are currently under investigation.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Binary Files (*.bin)</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Binary Files (*.bin);;PNG Images (*.png)</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Paused</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Stop Big Picture Mode</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Start Big Picture Mode</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Exit Big Picture</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Big Picture</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Cheat Manager</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Select Arcade Set</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Arcade Sets and G-Net CHDs (*.zip *.7z *.chd)</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Error</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Properties...</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Open Containing Directory...</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Set Cover Image...</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Select Cover Image</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>All Cover Image Types (*.jpg *.jpeg *.png *.webp)</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Set Bezel Image...</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Select Bezel Image</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>All Bezel Image Types (*.png *.webp *.jpg *.jpeg *.bmp)</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Bezel Settings Error</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Failed to load the existing game settings for &apos;%1&apos;. No settings were changed.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Failed to save the bezel settings file.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Clear Bezel Image</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Start</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Start Clone</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Clone Properties</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Start and Debug</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Exclude From List</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Reset Play Time</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Confirm Reset</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Are you sure you want to reset the play time for &apos;%1&apos;?

This action cannot be undone.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>%1 Files (*.%2)</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Media Capture</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Confirm Shutdown</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Are you sure you want to shut down the virtual machine?</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Save State For Resume</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Failed to get window info from widget</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Arcade launch path &apos;%1&apos; does not exist.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>File &apos;%1&apos; is not a recognized Vorlax archive or G-Net CHD.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Load State</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Fresh Boot</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Delete And Boot</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Load Resume State</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>A resume save state was found for this game, saved at:

%1.

Do you want to load this state, or start from a fresh boot?</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Failed to delete save state file &apos;%1&apos;.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Bezel Image Error</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Copy Error</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>The selected bezel image does not exist.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>The selected file is not a supported bezel image.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Failed to create the bezel directory &apos;%1&apos;.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Failed to open bezel image &apos;%1&apos;.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Failed to create bezel image &apos;%1&apos;.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Failed while reading bezel image &apos;%1&apos;.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Failed while copying bezel image to &apos;%1&apos;.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Failed to save bezel image &apos;%1&apos;.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>You must select a different file to the current cover image.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Cover Already Exists</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>A cover image for this game already exists, do you wish to replace it?</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Failed to remove existing cover &apos;%1&apos;</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Failed to copy &apos;%1&apos; to &apos;%2&apos;</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Failed to remove &apos;%1&apos;</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Resume</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Delete Save States...</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Resume (%1)</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Game Slot %1 (%2)</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Confirm Save State Deletion</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Are you sure you want to delete all save states for %1?

The saves will not be recoverable.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Vorlax</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Start Arcade &amp;Set...</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Resumes the last save state created.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Power &amp;Off</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Power Off &amp;Without Saving</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>&amp;Reboot</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>&amp;Pause</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Cheats...</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Cheats</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>&amp;Screenshot</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>&amp;Load State</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>&amp;Save State</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>E&amp;xit</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>&amp;Settings</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>&amp;Interface</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Game List</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Folders</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>&amp;Machine</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>&amp;Operator</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>E&amp;mulation</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>&amp;Controls</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>&amp;Hotkeys</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>&amp;Graphics</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>&amp;Post-Processing</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Audio</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Achievements</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Advanced</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Add Game Directory...</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>&amp;Scan For New Games</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>&amp;Rescan All Games</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>&amp;Toolbar</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Lock Toolbar</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>&amp;Status Bar</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Game &amp;List</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Game &amp;Grid</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>System &amp;Display</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Game &amp;Properties</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Fullscreen</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Show Titles (Grid View)</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Zoom &amp;In (Grid View)</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Ctrl++</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Zoom &amp;Out (Grid View)</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Ctrl+-</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Refresh &amp;Covers (Grid View)</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Show Game Icons (List View)</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Download Game &amp;Artwork...</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Media Ca&amp;pture</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Open Data Directory...</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Memory &amp;Scanner</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Disable All Enhancements</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>CPU D&amp;ebugger</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Enable GDB Server</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Dump RAM...</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Dump VRAM...</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Dump SPU RAM...</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Dump CPU to VRAM Copies</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Dump VRAM to CPU Copies</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Show VRAM</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Show GPU State</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Show CD-ROM State</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Show SPU State</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Show Timers State</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Show MDEC State</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Show DMA State</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Show Arcade Outputs</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>&amp;GitHub Repository...</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>&amp;Issue Tracker...</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>&amp;Support...</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Check for &amp;Updates...</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>&amp;About Vorlax...</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>About &amp;Qt...</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>View Third-Party Notices...</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>&amp;System</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Save State</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>S&amp;ettings</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>&amp;View</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>&amp;Window Size</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>&amp;Tools</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>&amp;Debug</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Switch CPU Emulation Mode</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Switch GPU Renderer</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Switch Crop Mode</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>&amp;Help</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>toolBar</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Global Slot %1 (%2)</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Global Slot %1 (Empty)</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Game Slot %1 (Empty)</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Load From File...</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Select Save State File</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Save States (*.sav)</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Undo Load State</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Save To File...</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Save As...</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Save As</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Name for this save:</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>%1 - %2 (duplicate, %3)</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Convert to Named Save</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Delete...</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Delete %1?

The save will not be recoverable.</source>
        <translation type="unfinished"></translation>
    </message>
</context>
<context>
    <name>QObject</name>
    <message>
        <source>Failed to open URL</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Failed to open URL.

The URL was: %1</source>
        <translation type="unfinished"></translation>
    </message>
</context>
<context>
    <name>QtAsyncProgressThread</name>
    <message>
        <source>Error</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Question</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Information</source>
        <translation type="unfinished"></translation>
    </message>
</context>
<context>
    <name>QtHost</name>
    <message>
        <source>Error</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>-arcadegame requires a boot filename.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>File &apos;%1&apos; does not exist.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>File &apos;%1&apos; is not a recognized Vorlax archive or G-Net CHD.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>The specified save state does not exist.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Cannot use no-gui mode, because no boot filename was specified.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Failed to create HTTPDownloader.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Downloading %1...</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Download failed: Data is empty.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Download failed with HTTP status code %1.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Failed to write &apos;%1&apos;.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Failed to open downloaded zip file.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Failed to locate &apos;%1&apos; in zip.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>An error occurred while saving game settings:
%1</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>An error occurred while deleting empty game settings:
%1</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Arcade game &apos;%1&apos; is not present in dedarevo.yaml.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Controller {} connected.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>System paused because controller {} was disconnected.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Controller {} disconnected.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>The font file &apos;%1&apos; is required for the On-Screen Display and Big Picture Mode to show messages in your language.&lt;br&gt;&lt;br&gt;Do you want to download this file now? These files are usually less than 10 megabytes in size.&lt;br&gt;&lt;br&gt;&lt;strong&gt;If you do not download this file, on-screen messages will not be readable.&lt;/strong&gt;</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Missing Font File</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Downloading Files</source>
        <translation type="unfinished"></translation>
    </message>
</context>
<context>
    <name>QtModalProgressCallback</name>
    <message>
        <source>Vorlax</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Cancel</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Error</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Question</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Information</source>
        <translation type="unfinished"></translation>
    </message>
</context>
<context>
    <name>SettingsWindow</name>
    <message>
        <source>Interface</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Operator</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Machine</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Emulation</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Game List</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Graphics</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Post-Processing</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Audio</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Achievements</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Folders</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Advanced</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Controls</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Vorlax Settings</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Game Settings Error</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Failed to find the game.</source>
        <translation type="unfinished"></translation>
    </message>
</context>
</TS>
