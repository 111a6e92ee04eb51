<?xml version="1.0" encoding="utf-8"?>
<!DOCTYPE TS>
<TS version="2.1" language="pt">
<context>
    <name>LiroClass</name>
    <message>
        <source>Apply</source>
        <translation>Aplicar (português)</translation>
    </message>
</context>
</TS>
