; Hopcarry.Ctl of node 2/2, between binkd and crashmail (see binkd.cfg
; beside it for the layout): /etc/hopcarry/Hopcarry.Ctl, as the hopcarry
; package installs it, with this node's address and routes. after-session
; runs
;   hopcarry -O -E -F /etc/hopcarry/Hopcarry.Ctl
; from /var/spool/ftn, after crashmail TOSS and before crashmail SCAN.

NODE 2/2

; crashmail's netmail area.
MSGS /var/spool/ftn/netmail

; binkd's inbound: received files stay there, and so do transit files.
FILES /var/spool/ftn/inb

; A bare file name in a subject is a received file.
ARCMAIL /var/spool/ftn/inb

; binkd's outbound: crashmail queues attaches there in flow files.
OUTBOUND /var/spool/ftn/outb

; The neighbours: their files go straight to them, under their own names.
SEND-TO 1/1
SEND-TO 3/3
