NODE 1/1
MSGS /tmp/x/netmail
FILES c:\files
; comment
ROUTE-TO 2/2 3/3 4/4
SEND-TO 3/3
KILL Sysop
