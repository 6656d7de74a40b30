; Hopcarry.Ctl of node 2/2, between binkd and crashmail (see binkd.cfg
; beside it for the layout). after-session runs
;   hopcarry -O -E -F /srv/fido/Hopcarry.Ctl
; from /srv/fido, after crashmail TOSS and before crashmail SCAN.

NODE 2/2

; crashmail's netmail area.
MSGS /srv/fido/netmail

; binkd's inbound: received files stay there, and so do transit files.
FILES /srv/fido/inbound

; A bare file name in a subject is a received file.
ARCMAIL /srv/fido/inbound

; binkd's outbound: crashmail queues attaches there in flow files.
OUTBOUND /srv/fido/outbound

; Files for 1/1 and for 3/3 go straight to them.
ROUTE-TO 1/1 1/1
ROUTE-TO 3/3 3/3
SEND-TO 1/1
SEND-TO 3/3
