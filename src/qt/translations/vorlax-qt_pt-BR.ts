<?xml version="1.0" encoding="utf-8"?>
<!DOCTYPE TS>
<TS version="2.1" language="pt_BR">
<context>
    <name>DebuggerWindow</name>
    <message>
        <location filename="../qtutils.cpp" line="111"/>
        <source>Invalid address. It should be in hex (0x12345678 or 12345678)</source>
        <translation type="unfinished"></translation>
    </message>
</context>
<context>
    <name>EmuThread</name>
    <message>
        <location filename="../qtemuthread.cpp" line="211"/>
        <source>Failed to boot system: %1</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <location filename="../qtemuthread.cpp" line="220"/>
        <source>Error</source>
        <translation type="unfinished"></translation>
    </message>
</context>
<context>
    <name>QObject</name>
    <message>
        <location filename="../qtutils.cpp" line="90"/>
        <source>Failed to open URL</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <location filename="../qtutils.cpp" line="91"/>
        <source>Failed to open URL.

The URL was: %1</source>
        <translation type="unfinished"></translation>
    </message>
</context>
<context>
    <name>QtAsyncProgressThread</name>
    <message>
        <location filename="../qtprogresscallback.cpp" line="172"/>
        <source>Error</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <location filename="../qtprogresscallback.cpp" line="181"/>
        <source>Question</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <location filename="../qtprogresscallback.cpp" line="190"/>
        <source>Information</source>
        <translation type="unfinished"></translation>
    </message>
</context>
<context>
    <name>QtHost</name>
    <message>
        <location filename="../app/qthost.cpp" line="57"/>
        <location filename="../app/qthost.cpp" line="97"/>
        <location filename="../app/qthost.cpp" line="107"/>
        <location filename="../qthost_services.cpp" line="107"/>
        <location filename="../qthost_services.cpp" line="120"/>
        <source>Error</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <location filename="../app/qthost.cpp" line="68"/>
        <source>-arcadegame requires a boot filename.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <location filename="../app/qthost.cpp" line="77"/>
        <source>File &apos;%1&apos; does not exist.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <location filename="../app/qthost.cpp" line="87"/>
        <source>File &apos;%1&apos; is not a recognized Vorlax archive or G-Net CHD.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <location filename="../app/qthost.cpp" line="98"/>
        <source>The specified save state does not exist.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <location filename="../app/qthost.cpp" line="108"/>
        <source>Cannot use no-gui mode, because no boot filename was specified.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <location filename="../qtdownload.cpp" line="200"/>
        <source>Failed to create HTTPDownloader.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <location filename="../qtdownload.cpp" line="212"/>
        <source>Downloading %1...</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <location filename="../qtdownload.cpp" line="231"/>
        <source>Download failed: Data is empty.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <location filename="../qtdownload.cpp" line="232"/>
        <source>Download failed with HTTP status code %1.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <location filename="../qtdownload.cpp" line="272"/>
        <source>Failed to write &apos;%1&apos;.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <location filename="../qtdownload.cpp" line="291"/>
        <source>Failed to open downloaded zip file.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <location filename="../qtdownload.cpp" line="297"/>
        <source>Failed to locate &apos;%1&apos; in zip.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <location filename="../qthost_services.cpp" line="108"/>
        <source>An error occurred while saving game settings:
%1</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <location filename="../qthost_services.cpp" line="121"/>
        <source>An error occurred while deleting empty game settings:
%1</source>
        <translation type="unfinished"></translation>
    </message>
</context>
<context>
    <name>QtModalProgressCallback</name>
    <message>
        <location filename="../qtprogresscallback.cpp" line="34"/>
        <source>Vorlax</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <location filename="../qtprogresscallback.cpp" line="59"/>
        <source>Cancel</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <location filename="../qtprogresscallback.cpp" line="98"/>
        <source>Error</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <location filename="../qtprogresscallback.cpp" line="103"/>
        <source>Question</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <location filename="../qtprogresscallback.cpp" line="109"/>
        <source>Information</source>
        <translation type="unfinished"></translation>
    </message>
</context>
</TS>
