@ECHO OFF
REM Commands run once the desktop has started
SET TEMP=C:\TEMP
