@ECHO OFF
REM KAPLORE Demo 1.0: shows the README, then where the other parts are.
IF "%KDEMO%"=="" SET KDEMO=.
TYPE %KDEMO%\README.TXT | MORE
IF EXIST %KDEMO%\GUIDE.TXT ECHO The guide is %KDEMO%\GUIDE.TXT.
IF EXIST %KDEMO%\SAMPLES\SAMPLE1.TXT ECHO The samples are in %KDEMO%\SAMPLES.
IF NOT "%KDEMOUSER%"=="" ECHO This copy belongs to %KDEMOUSER%.
