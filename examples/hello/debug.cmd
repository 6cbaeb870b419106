| The example's debugging session (zelsd -zelulate -script debug.cmd
| Debug/hello.elf): a breakpoint on a line of main.s, a step, the
| registers, the call stack and the greeting in memory, then on to the
| program's end.
break 18(main.s)
go
step
registers
backtrace
examine @greet, +32
go
quit
