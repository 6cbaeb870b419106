x$n. MOV "$s\
" ; $l\
B $$ \


|a|  [ $l
