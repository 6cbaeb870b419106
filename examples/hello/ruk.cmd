| The example's session in the window debugger (RUK -nologo -script
| ruk.cmd, offscreen): the same image, breakpoint, step and run to the end
| as debug.cmd, the command window's output kept in ruk.log.
log ruk.log
load Debug/hello.elf
break 18(main.s)
go
where
step
go
log
quit
