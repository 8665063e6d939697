#!/bin/busybox sh
# SPDX-License-Identifier: MIT
# The emulated PC's init: loads the parallel-port drivers one by one and runs the port
# checks at each stage, then powers off.
/bin/busybox --install -s /bin
mount -t proc proc /proc
mount -t sysfs sys /sys
mount -t devtmpfs dev /dev
echo GUEST-START

insmod /modules/parport.ko
insmod /modules/parport_pc.ko
# No ppdev yet: root falls back to direct I/O.
rm -f /dev/parport0
guest_portcheck report no-ppdev-device "is missing; load the ppdev module" "port: direct I/O at 0x378"
guest_portcheck report-as-user 1000 no-ppdev-user "is missing" "port: simulated" "CAP_SYS_RAWIO"

insmod /modules/ppdev.ko
[ -e /dev/parport0 ] || mknod /dev/parport0 c 99 0
guest_portcheck report picks-ppdev "port: ppdev /dev/parport0 at 0x378"
guest_portcheck values

chmod 600 /dev/parport0
guest_portcheck report-as-user 1000 not-permitted "no permission on /dev/parport0; join the group" "port: simulated"
chmod 660 /dev/parport0

# The byte stays on the lines after the program that wrote it has ended.
bairo-script write 128
guest_portcheck data byte-stays 128
printf 'out 1,100,2,100\r\n' > /tmp/play.txt
bairo-script play /tmp/play.txt
guest_portcheck data play-ends-with-zero 0

# The printer driver holds the port: no hang, a clear reason, and a fallback.
insmod /modules/lp.ko
guest_portcheck report held-by-lp "is held by another driver; unload it (rmmod lp)"

echo GUEST-DONE
poweroff -f
