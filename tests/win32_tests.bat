@echo off
rem The whole Windows test run in one Wine launch, with one exit code for
rem make: the test program against the plug-ins, then
rem semhost on a deliverable, then semhost validate over the nine deliverables
rem (in-process: Windows has no fork).
rem   win32_tests.bat SEM_TESTS_EXE SEMHOST_EXE DIST_DIR PLUGIN_DIR
rem Exit code: 1 when any part failed, else 0. Each part is checked for any
rem exit code but 0: a program that crashes ends with a negative one (an
rem exception code), which "if errorlevel 1" would let through.
setlocal
set "tests=%~1"
set "semhost=%~2"
set "dist=%~3"
set "plugins=%~4"
rem The test program writes its report only when the whole run got to its
rem end: a process that dies under the emulator may leave no exit code.
set "report=%TEMP%\sem_tests_report.xml"
if exist "%report%" del "%report%"
"%tests%" "--plugin-dir=%dist%" "--plugin-dir=%plugins%" "--gtest_output=xml:%report%"
if %errorlevel% neq 0 exit /b 1
if not exist "%report%" (
  echo sem_tests: the test program ended before its last test
  exit /b 1
)
echo.
echo === semhost.exe on the Windows deliverables
"%semhost%" info "%dist%\ostrel_binary_v_8.sem"
if %errorlevel% neq 0 exit /b 1
"%semhost%" table "%dist%\ostrel_binary_i.sem" --a 5 --b 3
if %errorlevel% neq 0 exit /b 1
"%semhost%" eval "%dist%\ostrel_binary_v.sem" --formula 4 --a 0.5 --b 0.25
if %errorlevel% neq 0 exit /b 1
rem The render examples of semhost.exe's help, on the deliverables.
"%semhost%" render "%dist%\ostrel_binary_v.sem" --formula xor --a sine:220 --b sine:330 --out "%TEMP%\c.wav"
if %errorlevel% neq 0 exit /b 1
"%semhost%" render "%dist%\ostrel_binary_v_8.sem" --formula and --a sine:220 --b noise:0.5 --cap 5 --out "%TEMP%\capped.wav"
if %errorlevel% neq 0 exit /b 1
del "%TEMP%\c.wav" "%TEMP%\capped.wav"
echo.
echo === semhost.exe validate over the nine deliverables
"%semhost%" validate --in-process "%dist%\ostrel_binary_b.sem" "%dist%\ostrel_binary_f.sem" "%dist%\ostrel_binary_i.sem" "%dist%\ostrel_binary_v.sem" "%dist%\ostrel_binary_v_8.sem" "%dist%\ostrel_binary_v_dn.sem" "%dist%\ostrel_binary_gb.sem" "%dist%\ostrel_binary_gf.sem" "%dist%\ostrel_binary_gi.sem"
if %errorlevel% neq 0 exit /b 1
exit /b 0
