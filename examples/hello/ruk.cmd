| The example's session in the window debugger (RUK -nologo -script
| ruk.cmd, offscreen): the same image and breakpoint as debug.cmd; the
| session ends with RUK stopped at that line, the command window's output
| kept in ruk.log.
log ruk.log
load Debug/hello.elf
break 18(main.s)
go
where
log
quit
