<?xml version="1.0" encoding="utf-8"?>
<!DOCTYPE TS>
<TS version="2.1" language="zh">
<context>
    <name>LiroClass</name>
    <message>
        <source>Apply</source>
        <translation>中文</translation>
    </message>
</context>
</TS>
