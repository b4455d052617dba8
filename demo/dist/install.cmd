DEMO
C:\DEMO
2100000
DEMO.PNG
-
The sample distribution of the installation kit:
two archives are restored into the destination,
the program they hold is run, and what was
installed can be removed again.
:EXP
30 20 14 1 15 DEMO.LZH
30 20 14 1 15 DOCS.LZH
:RUN
SHOWDEMO.EXE
:DEL
*.*
:END
