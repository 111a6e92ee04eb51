<?xml version="1.0" encoding="utf-8"?>
<!DOCTYPE TS>
<TS version="2.1" language="pt_BR">
<context>
    <name>LiroClass</name>
    <message>
        <source>Apply</source>
        <translation>Aplicar (Brasil)</translation>
    </message>
</context>
</TS>
