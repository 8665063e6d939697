#!/bin/busybox sh
# SPDX-License-Identifier: MIT
# The emulated PC's init: loads the parallel-port drivers and runs the port checks of the
# scenario named on the kernel's command line (bairo.scenario=...), then powers off.
/bin/busybox --install -s /bin
mount -t proc proc /proc
mount -t sysfs sys /sys
mount -t devtmpfs dev /dev
echo GUEST-START

scenario=isa
for word in $(cat /proc/cmdline); do
  case "$word" in bairo.scenario=*) scenario=${word#bairo.scenario=} ;; esac
done

# Every port the kernel made gets its ppdev node, as udev would.
load_ppdev() {
  insmod /modules/ppdev.ko
  for entry in /proc/sys/dev/parport/parport*; do
    name=${entry##*/}
    [ -e /dev/$name ] || mknod /dev/$name c 99 ${name#parport}
  done
}

# The values reach the chosen port through the option, the variable and the settings
# file, and nothing reaches the register at WATCH.
chosen_by_each_source() { # PREFIX ADDR WATCH
  guest_portcheck writes-at $1-option $2 $3 bairo-script --port $2 write
  guest_portcheck writes-at $1-variable $2 $3 env BAIRO_PORT=$2 bairo-script write
  mkdir -p /tmp/home/.config/bairo
  printf '[General]\nport=%s\n' $2 > /tmp/home/.config/bairo/bairo.conf
  guest_portcheck writes-at $1-file $2 $3 env HOME=/tmp/home bairo-script write
  rm /tmp/home/.config/bairo/bairo.conf
}

# One port elsewhere than 0x378: listed, named by the start-up report with how to
# choose it, and used when chosen.
elsewhere() { # PREFIX ADDR
  bairo-script ports > /tmp/ports.txt
  cat /tmp/ports.txt
  if grep -q "^/dev/parport0  $2[ ,]" /tmp/ports.txt; then echo "CHECK $1-listed PASS"; else echo "CHECK $1-listed FAIL"; fi
  guest_portcheck report $1-report "no parallel port at 0x378" "the machine has /dev/parport0 at $2" \
    "--port $2" "BAIRO_PORT=$2" "port: simulated"
  chosen_by_each_source $1 $2 0x378
}

# Every byte once, as one script.
every_byte() {
  printf 'out '
  for byte in $(seq 0 254); do printf '%d,0,' $byte; done
  printf '255,0\r\n'
}

# Each TEXT is in FILE.
check_text() { # NAME FILE TEXT...
  name=$1
  file=$2
  shift 2
  for text in "$@"; do
    if ! grep -qF -- "$text" "$file"; then
      echo "CHECK $name FAIL [$text] is not in: $(cat "$file")"
      return
    fi
  done
  echo "CHECK $name PASS"
}

insmod /modules/parport.ko
case "$scenario" in
isa)
  insmod /modules/parport_pc.ko
  # No ppdev yet: root falls back to direct I/O.
  rm -f /dev/parport0
  guest_portcheck report no-ppdev-device "is missing; load the ppdev module" "port: direct I/O at 0x378"
  guest_portcheck report-as-user 1000 no-ppdev-user "/dev/parport0 is missing; load the ppdev module" "port: simulated"

  load_ppdev
  guest_portcheck report picks-ppdev "port: ppdev /dev/parport0 at 0x378"
  guest_portcheck values

  # A port that is there but refused is not replaced by the simulated one.
  chmod 600 /dev/parport0
  guest_portcheck report-as-user 1000 not-permitted "refused: setting port 'auto' (built-in default) cannot be used: no permission on /dev/parport0; its group 0 may not read and write it (mode 0600)"
  chmod 660 /dev/parport0

  # Two programs on one port: the second is told who holds it, ends with status 2 and
  # writes nothing; auto does not fall back, and neither does a port chosen by name. As
  # root (who could write the register directly) and as a user of group lp.
  printf 'out 85,9999\r\n' > /tmp/long.txt
  bairo-script --delay-unit 10ms play /tmp/long.txt > /dev/null &
  holder=$!
  sleep 1
  guest_portcheck busy busy-root-auto 0 0 "/dev/parport0 is in use by bairo-script (pid $holder)" bairo-script write 5
  guest_portcheck busy busy-root-chosen 0 0 "is in use by bairo-script (pid $holder)" bairo-script --port /dev/parport0 write 5
  kill $holder
  wait $holder
  guest_portcheck data busy-holder-ends-with-zero 0
  chgrp 7 /dev/parport0
  guest_portcheck as-user 1000 7 bairo-script --delay-unit 10ms play /tmp/long.txt > /dev/null &
  holder=$!
  sleep 1
  guest_portcheck busy busy-user-auto 1000 7 "/dev/parport0 is in use by bairo-script (pid $holder)" bairo-script write 5
  guest_portcheck busy busy-user-address 1000 7 "is in use by bairo-script" bairo-script --port 0x378 write 5
  kill $holder
  wait $holder
  chgrp 0 /dev/parport0

  # The byte stays on the lines after the program that wrote it has ended.
  bairo-script write 128
  guest_portcheck data byte-stays 128
  guest_portcheck shown-at-open ppdev-reads-back 128
  printf 'out 1,100,2,100\r\n' > /tmp/play.txt
  bairo-script play /tmp/play.txt
  guest_portcheck data play-ends-with-zero 0
  # Active-low lines: the mask reaches the register, from the option, the variable and the
  # settings file, and a run's final 0 leaves every masked line off (high).
  bairo-script --invert 0xff write 5
  guest_portcheck data invert-option 250
  BAIRO_INVERT=0x0f bairo-script write 90
  guest_portcheck data invert-variable 85
  mkdir -p /tmp/home/.config/bairo
  printf '[General]\ninvert=0xf0\n' > /tmp/home/.config/bairo/bairo.conf
  HOME=/tmp/home bairo-script write 255
  guest_portcheck data invert-file 15
  HOME=/tmp/home bairo-script play /tmp/play.txt
  guest_portcheck data invert-play-ends-all-off 240
  rm /tmp/home/.config/bairo/bairo.conf
  # A signal in the middle of a play without waits that goes on until stopped: 0 on the
  # port, which the play never writes itself, and 128 + SIGTERM.
  printf 'out 1,0,2,0,4,0,8,0\r\n' > /tmp/endless.txt
  bairo-script play --repeat 0 /tmp/endless.txt > /dev/null 2>&1 &
  player=$!
  sleep 1
  kill -TERM $player
  wait $player
  status=$?
  guest_portcheck data signal-during-play 0
  if [ $status = 143 ]; then echo "CHECK signal-during-play-status PASS"; else echo "CHECK signal-during-play-status FAIL status $status"; fi

  # The printer driver holds the port: no hang, a clear reason, and no other way to it.
  insmod /modules/lp.ko
  guest_portcheck report held-by-lp "refused: " "/dev/parport0 is held by the printer driver lp; unload it (rmmod lp)"
  ;;
both)
  insmod /modules/parport_pc.ko irq=none,none
  load_ppdev
  # The kernel may number the ports either way; the one at 0x378 is used.
  guest_portcheck report both-picks-378 "port: ppdev /dev/parport" " at 0x378"
  bairo-script write 0
  guest_portcheck writes-at both-default-at-378 0x378 0x278 bairo-script write
  chosen_by_each_source both-278 0x278 0x378
  ;;
lpt2)
  insmod /modules/parport_pc.ko irq=none
  load_ppdev
  elsewhere lpt2 0x278
  ;;
pcie)
  # A card at an address the driver does not probe is named to it.
  insmod /modules/parport_pc.ko io=0xd010 irq=none
  load_ppdev
  elsewhere pcie 0xd010
  ;;
gpio)
  # The chip's device is root's alone, as udev leaves it.
  insmod /modules/bairo_testgpio.ko
  guest_gpiocheck values gpio-values gpio:bairo-test 8
  guest_gpiocheck values gpio-values-named gpio:gpiochip0:LAMP0,LAMP1,LAMP2,LAMP3,LAMP4,LAMP5,LAMP6,LAMP7 8
  guest_gpiocheck signal gpio-signal gpio:/dev/gpiochip0
  guest_gpiocheck calls gpio-one-call gpio:gpiochip0
  guest_gpiocheck listed gpio-listed /dev/gpiochip0 8
  guest_gpiocheck busy gpio-busy gpio:gpiochip0
  guest_gpiocheck refused gpio-refused 1000 gpio:gpiochip0

  # bairo-script plays every byte onto the lines, chosen by each source of the setting.
  every_byte > /tmp/every-byte.txt
  bairo-script --port gpio:bairo-test play /tmp/every-byte.txt
  guest_gpiocheck logged gpio-play-option $(seq 0 255) 0
  BAIRO_PORT=gpio:gpiochip0 bairo-script play /tmp/every-byte.txt
  guest_gpiocheck logged gpio-play-variable $(seq 0 255) 0
  mkdir -p /tmp/home/.config/bairo
  printf '[General]\nport=gpio:/dev/gpiochip0:LAMP0,LAMP1,LAMP2,LAMP3,LAMP4,LAMP5,LAMP6,LAMP7\n' \
    > /tmp/home/.config/bairo/bairo.conf
  HOME=/tmp/home bairo-script play /tmp/every-byte.txt
  guest_gpiocheck logged gpio-play-file $(seq 0 255) 0
  rm /tmp/home/.config/bairo/bairo.conf
  bairo-script --port gpio:gpiochip0:7,6,5,4,3,2,1,0 write 1
  guest_gpiocheck logged gpio-lines-reversed 0x80
  bairo-script --port gpio:bairo-test --invert 0x0f write 0x05
  guest_gpiocheck logged gpio-invert 0x0a

  guest_gpiocheck run --hold 3 lamp-test bairo-script ports > /tmp/ports.txt
  cat /tmp/ports.txt
  check_text gpio-ports /tmp/ports.txt "gpio:gpiochip0" "bairo-test" "8 lines" "lamp-test"
  guest_gpiocheck run --hold 3 lamp-test bairo-script ports --json > /tmp/ports.json
  check_text gpio-ports-json /tmp/ports.json '"setting": "gpio:gpiochip0"' '"identity": "bairo-test"' \
    '"lines": 8' '"held": [{"output": 3, "by": "lamp-test"}]' '"accessible": true'
  guest_gpiocheck run --hold 3 lamp-test bairo-script --port gpio:bairo-test write 1 2> /tmp/busy.txt
  echo "status $?" >> /tmp/busy.txt
  check_text gpio-busy-message /tmp/busy.txt "/dev/gpiochip0 is in use by lamp-test" "status 2"
  guest_gpiocheck run --user 1000 bairo-script --port gpio:gpiochip0 write 1 2> /tmp/refused.txt
  echo "status $?" >> /tmp/refused.txt
  check_text gpio-refused-message /tmp/refused.txt "no permission on /dev/gpiochip0; give this GPIO chip to a group" "status 2"

  # Killed during a long wait: the signal path puts 0 on the lines.
  printf 'out 255,1000\r\n' > /tmp/long.txt
  bairo-script --port gpio:bairo-test --delay-unit 10ms play /tmp/long.txt &
  sleep 1
  kill -TERM $!
  wait $!
  guest_gpiocheck logged gpio-killed-ends-with-zero 255 0

  rmmod bairo_testgpio
  insmod /modules/bairo_testgpio.ko lines=2
  guest_gpiocheck values gpio-low-bits gpio:bairo-test 2
  bairo-script --port gpio:bairo-test play /tmp/every-byte.txt
  guest_gpiocheck logged gpio-play-low-bits $(for byte in $(seq 0 255); do echo $((byte & 3)); done) 0
  # Last: a chip removed while in use stays loaded (its lines keep the module).
  printf 'out 1,1,2,1\r\n' > /tmp/blink.txt
  guest_gpiocheck removed-mid-run gpio-removed-mid-play \
    bairo-script --port gpio:bairo-test --delay-unit 10ms --repeat 0 play /tmp/blink.txt
  ;;
cost)
  # No interrupt per write (pnpacpi=off on the kernel's command line, and irq=none): the
  # guest spends on each write what the driver and the program do.
  insmod /modules/parport_pc.ko irq=none
  load_ppdev
  guest_portcheck write-cost write-cost 20000
  # A GPIO write beside the bare ioctl, on the test chip: here a nanosecond is an
  # instruction, so its rounds are the same from boot to boot.
  if [ -x /bin/bench_gpio_write ]; then
    insmod /modules/bairo_testgpio.ko
    bench_gpio_write gpio:bairo-test
  fi
  ;;
relays)
  # The kernel's own HID drivers make a hidraw device of each board uhid presents.
  insmod /modules/hid.ko
  insmod /modules/hid-generic.ko
  insmod /modules/uhid.ko
  export BAIRO_SCRIPT=/opt/bairo/bairo-script
  guest_relaycheck values hid-values 8 0 -- $BAIRO_SCRIPT --port hidrelay:BR001 write
  guest_relaycheck values hid-values-variable 8 0 BAIRO_PORT=hidrelay:/dev/hidraw0 -- $BAIRO_SCRIPT write
  mkdir -p /tmp/home/.config/bairo
  printf '[General]\nport=hidrelay\n' > /tmp/home/.config/bairo/bairo.conf
  guest_relaycheck values hid-values-file 8 0 HOME=/tmp/home -- $BAIRO_SCRIPT write
  rm /tmp/home/.config/bairo/bairo.conf
  guest_relaycheck values hid-invert 8 0xff -- $BAIRO_SCRIPT --port hidrelay --invert 0xff write
  guest_relaycheck values hid-low-bits 2 0 -- $BAIRO_SCRIPT --port hidrelay write
  guest_relaycheck listed hid-listed
  guest_relaycheck ambiguous hid-ambiguous
  guest_relaycheck busy hid-busy
  guest_relaycheck refused hid-refused 1000
  guest_relaycheck gone hid-gone
  guest_relaycheck signal hid-signal
  guest_relaycheck silent hid-silent
  guest_relaycheck silent-signal hid-silent-signal
  ip link set lo up
  PATH=$PATH:/opt/bairo guest_relaycheck station hid-station
  if [ -x /opt/bairo/bench_hidrelay_write ]; then /opt/bairo/bench_hidrelay_write; fi
  ;;
esac

echo GUEST-DONE
poweroff -f
