<?xml version="1.0" encoding="utf-8"?>
<!DOCTYPE TS>
<TS version="2.1" language="ja_JP">
<context>
    <name>Fixture</name>
    <message>
        <source>Arrows</source>
        <translation>←↑ and ↓ • café</translation>
    </message>
    <message>
        <source>Entities</source>
        <translation type="unfinished">&#x4E00;&#x4E01; &amp; &lt;一&gt;</translation>
    </message>
    <message>
        <source>Empty</source>
        <translation type="unfinished"></translation>
    </message>
    <message numerus="yes">
        <source>%n files</source>
        <translation>
            <numerusform>%n 個</numerusform>
        </translation>
    </message>
    <message>
        <source>Gone</source>
        <translation type="vanished">消</translation>
    </message>
    <message>
        <source>Old</source>
        <translation type="obsolete">旧</translation>
    </message>
    <message>
        <source>Wide</source>
        <translation>😀</translation>
    </message>
</context>
</TS>
