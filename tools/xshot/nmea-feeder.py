#!/usr/bin/env python3
"""A GPS receiver on a pseudo-terminal, for the walks.

Opens a pseudo-terminal pair, writes the slave's device path to PATH_FILE
and sends one fix a second on the master (GSA, GSV, GGA and RMC, raw bytes,
no echo; four satellites in view, all four used) until it is stopped or
--seconds have passed. The fix starts at LAT, LON (degrees) and moves by
--step DLAT,DLON (degrees) each second; RMC carries --speed (knots) and
--course (degrees), GGA --altitude (metres).

  nmea-feeder.py PATH_FILE LAT LON [--step DLAT,DLON] [--speed KNOTS]
                 [--course DEG] [--altitude M] [--seconds N]
"""
import argparse
import os
import pty
import sys
import termios
import time
import tty


def sentence(body):
    check = 0
    for ch in body:
        check ^= ord(ch)
    return "$%s*%02X\r\n" % (body, check)


def degrees(value, width, positive, negative):
    hemisphere = positive if value >= 0 else negative
    value = abs(value)
    whole = int(value)
    return "%0*d%07.4f,%s" % (width, whole, (value - whole) * 60, hemisphere)


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("path_file")
    parser.add_argument("lat", type=float)
    parser.add_argument("lon", type=float)
    parser.add_argument("--step", default="0,0")
    parser.add_argument("--speed", type=float, default=0.0)
    parser.add_argument("--course", type=float, default=0.0)
    parser.add_argument("--altitude", type=float, default=30.0)
    parser.add_argument("--seconds", type=int, default=0)
    args = parser.parse_args()
    dlat, dlon = (float(v) for v in args.step.split(","))

    master, slave = pty.openpty()
    tty.setraw(slave, termios.TCSANOW)
    # Nobody reading yet: the fixes of that time are dropped, not queued.
    os.set_blocking(master, False)
    with open(args.path_file + ".part", "w") as f:
        f.write(os.ttyname(slave))
    os.rename(args.path_file + ".part", args.path_file)

    step = 0
    while args.seconds <= 0 or step < args.seconds:
        lat, lon = args.lat + step * dlat, args.lon + step * dlon
        now = time.gmtime()
        hms, dmy = time.strftime("%H%M%S", now), time.strftime("%d%m%y", now)
        where = "%s,%s" % (degrees(lat, 2, "N", "S"), degrees(lon, 3, "E", "W"))
        out = sentence("GPGSA,A,3,01,02,03,04,,,,,,,,,1.8,1.0,1.6")
        out += sentence("GPGSV,1,1,04,01,40,083,46,02,17,308,41,03,07,344,39,04,22,228,45")
        out += sentence("GPGGA,%s,%s,1,08,1.0,%.1f,M,0.0,M,," % (hms, where, args.altitude))
        out += sentence("GPRMC,%s,A,%s,%.1f,%.1f,%s,,," % (hms, where, args.speed, args.course, dmy))
        try:
            os.write(master, out.encode())
        except OSError:
            pass
        step += 1
        time.sleep(1)
    return 0


if __name__ == "__main__":
    sys.exit(main())
