; Hopcarry.Ctl - control file of node 2/100, a Linux node.
;
; Install it as /srv/fido/Hopcarry.Ctl and run the forwarder after each mail
; session with:   hopcarry -E -F /srv/fido/Hopcarry.Ctl
; (or put it in the directory the forwarder runs in, under the name
; Hopcarry.Ctl, and leave -F out).
;
; A line whose very first character is a semicolon is a comment; one with a
; blank before the semicolon is not. Keywords and values may be written in
; any case: every line is read in capitals, and every path is looked up on
; the disk without regard to case, so /srv/fido/netmail is found although
; the forwarder reads it as /SRV/FIDO/NETMAIL\. Lines longer than 131
; characters are read as several lines: keep them short.

; This node's own address, net/node.
NODE 2/100

; The netmail directory: one stored message per file (1.msg, 2.msg, ...).
MSGS /srv/fido/netmail

; Received files, and the files in transit (names ending in .@HC).
FILES /srv/fido/files

; Where a file attach whose subject is a bare file name takes its file
; from (mail archives that a tosser leaves for routed nodes).
ARCMAIL /srv/fido/outbound

; The mailer's outbound directory with its FLO files; used only with -O.
OUTBOUND /srv/fido/outbound

; Routes: ROUTE-TO <via node> <destination>...
; Files for 2/300 and 2/301 travel through our hub 2/200; files for 5/20
; and 5/21 through 5/1, the gateway of net 5. When two ROUTE-TO lines name
; the same destination, the one further down the file wins.
ROUTE-TO 2/200 2/300 2/301
ROUTE-TO 5/1 5/20 5/21

; 2/300 takes forwarded files directly: a file in transit for it goes
; straight there instead of through the hub (the destination must still
; have a route above; SEND-TO alone routes nothing).
SEND-TO 2/300

; When a forwarded file arrives here from one of these senders, the file
; gets its own name back and the message is deleted. Names are stored in
; capitals and compared exactly, so only a sender name written in capitals
; in the message can match.
KILL SYSOP FILEFIX
