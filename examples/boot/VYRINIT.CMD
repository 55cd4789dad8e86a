REM Runs before the desktop starts
SET PROMPT=$P$G
