#!/usr/bin/env python3
"""Audio/video offset of a screen recording, with a flash-and-beep client.

    avsync.py play SECONDS     a full-screen window that turns white for
                               0.2 s once a second as a 1 kHz beep of the
                               same length starts on the default sink (pacat)
    avsync.py measure MOVIE [--stream-times]
                               the offset of each beep from its flash in the
                               movie: median, spread and count, in ms
                               (positive: sound late); --stream-times places
                               the sound at its stream's start time rather
                               than at 0
    avsync.py watch SECONDS X Y
                               the same, live: whatever plays now, seen at
                               screen pixel X,Y and heard on the default
                               sink's monitor (see watch())

The beep's samples go to the sound server when the X server has done the
flash, so the client's own audio latency is part of every figure: compare recorders
through the same client (bench/record.sh does). Nothing waits between the
client and the server: the client writes only once pacat's stream is
playing, into a pipe of one page (42 ms of sound at most), so a beep never
queues behind earlier sound (a full default pipe would hold 0.68 s of it)."""
import ctypes
import fcntl
import math
import os
import statistics
import struct
import subprocess
import sys
import threading
import time

RATE = 48000
F_SETPIPE_SZ = 1031


def play(seconds):
    # Plain Xlib through ctypes: the flash and the beep start in the same
    # thread, a few microseconds apart, whatever else the machine does.
    import ctypes
    x11 = ctypes.CDLL("libX11.so.6")
    x11.XOpenDisplay.restype = ctypes.c_void_p
    x11.XOpenDisplay.argtypes = [ctypes.c_char_p]
    x11.XDefaultScreen.argtypes = [ctypes.c_void_p]
    x11.XRootWindow.restype = ctypes.c_ulong
    x11.XRootWindow.argtypes = [ctypes.c_void_p, ctypes.c_int]
    for name in ("XDisplayWidth", "XDisplayHeight"):
        getattr(x11, name).argtypes = [ctypes.c_void_p, ctypes.c_int]
    for name in ("XBlackPixel", "XWhitePixel"):
        getattr(x11, name).restype = ctypes.c_ulong
        getattr(x11, name).argtypes = [ctypes.c_void_p, ctypes.c_int]
    x11.XCreateSimpleWindow.restype = ctypes.c_ulong
    x11.XCreateSimpleWindow.argtypes = [ctypes.c_void_p, ctypes.c_ulong, ctypes.c_int, ctypes.c_int, ctypes.c_uint,
                                        ctypes.c_uint, ctypes.c_uint, ctypes.c_ulong, ctypes.c_ulong]
    for name in ("XMapRaised", "XClearWindow"):
        getattr(x11, name).argtypes = [ctypes.c_void_p, ctypes.c_ulong]
    x11.XSetWindowBackground.argtypes = [ctypes.c_void_p, ctypes.c_ulong, ctypes.c_ulong]
    x11.XSync.argtypes = [ctypes.c_void_p, ctypes.c_int]
    dpy = x11.XOpenDisplay(None)
    screen = x11.XDefaultScreen(dpy)
    black, white = x11.XBlackPixel(dpy, screen), x11.XWhitePixel(dpy, screen)
    win = x11.XCreateSimpleWindow(dpy, x11.XRootWindow(dpy, screen), 0, 0, x11.XDisplayWidth(dpy, screen),
                                  x11.XDisplayHeight(dpy, screen), 0, black, black)
    x11.XMapRaised(dpy, win)
    x11.XSync(dpy, 0)

    def paint(colour):
        x11.XSetWindowBackground(dpy, win, colour)
        x11.XClearWindow(dpy, win)
        x11.XSync(dpy, 0)

    pacat = subprocess.Popen(["pacat", "--playback", "--raw", "--format=s16le", "--rate=%d" % RATE,
                              "--channels=1", "--latency-msec=10"], stdin=subprocess.PIPE)
    fcntl.fcntl(pacat.stdin.fileno(), F_SETPIPE_SZ, 4096)
    # Sound written before the stream plays would wait in the pipe and
    # delay every beep after it by as much.
    inputs = lambda: subprocess.run(["pactl", "list", "short", "sink-inputs"], capture_output=True,
                                    text=True).stdout.count("\n")
    before, waited = inputs(), time.monotonic()
    while inputs() <= before and time.monotonic() - waited < 10:
        time.sleep(0.05)
    # Audio in 5 ms chunks on the clock: silence, or the tone while a beep lasts.
    chunk = RATE // 200
    silence = bytes(2 * chunk)
    tone = struct.pack("<%dh" % RATE, *(int(12000 * math.sin(2 * math.pi * 1000 * i / RATE)) for i in range(RATE)))
    start = time.monotonic()
    n = 0
    while time.monotonic() - start < seconds:
        ms = n * 5  # chunks of 5 ms: a flash and beep at each whole second after the first
        phase = ms % 1000
        if ms >= 1000 and phase == 0:
            paint(white)
        elif ms >= 1000 and phase == 200:
            paint(black)
        loud = ms >= 1000 and phase < 200
        at = (n * chunk) % (RATE - chunk)
        pacat.stdin.write(tone[2 * at:2 * (at + chunk)] if loud else silence)
        pacat.stdin.flush()
        n += 1
        delay = start + n * chunk / RATE - time.monotonic()
        if delay > 0:
            time.sleep(delay)
    pacat.stdin.close()
    pacat.wait()


def onsets(values, rate, threshold, gap):
    """Times where `values` rise above threshold after at least `gap` s below it."""
    times, last = [], -1e9
    for i, v in enumerate(values):
        t = i / rate
        if v > threshold:
            if t - last > gap:
                times.append(t)
            last = t
    return times


def pair(flashes, beeps):
    """Offsets in ms of the beep nearest each flash (within half a second)."""
    offsets = []
    for f in flashes:
        near = min(beeps, key=lambda b: abs(b - f), default=None)
        if near is not None and abs(near - f) < 0.5:
            offsets.append((near - f) * 1000)
    return offsets


def watch(seconds, x, y, monitor="@DEFAULT_MONITOR@"):
    """Flash and beep onsets, in seconds of time.monotonic(), of whatever
    plays in the next `seconds`: the screen read at pixel (x, y) every 2 ms
    straight from the X server, the sound from `monitor`, both on this
    process's clock. A screen recording with ffmpeg (x11grab + pulse) does
    not serve here: its pulse input stamps the whole sound track by its
    first packet, whose latency reading is often stale, so the track lands
    0.2-0.6 s early and by a different amount each run.

    The sound's time comes from its sample count, not from when its blocks
    arrive (a busy machine delays reads, never the samples): the start is
    the earliest of (arrival - samples so far) over all blocks. The monitor
    asks for 5 ms blocks, which also keeps the sink from running further
    ahead of what is heard than that."""
    parec = subprocess.Popen(["parec", "--device=" + monitor, "--raw", "--format=s16le", "--rate=%d" % RATE,
                              "--channels=1", "--latency-msec=5"], stdout=subprocess.PIPE)
    pcm, start = bytearray(), [float("inf")]

    def read():
        fd = parec.stdout.fileno()
        while True:
            block = os.read(fd, 65536)
            now = time.monotonic()
            if not block:
                return
            pcm.extend(block)
            start[0] = min(start[0], now - (len(pcm) // 2) / RATE)

    reader = threading.Thread(target=read, daemon=True)
    reader.start()
    x11 = ctypes.CDLL("libX11.so.6")
    x11.XOpenDisplay.restype = ctypes.c_void_p
    x11.XOpenDisplay.argtypes = [ctypes.c_char_p]
    x11.XDefaultRootWindow.restype = ctypes.c_ulong
    x11.XDefaultRootWindow.argtypes = [ctypes.c_void_p]
    x11.XGetImage.restype = ctypes.c_void_p
    x11.XGetImage.argtypes = [ctypes.c_void_p, ctypes.c_ulong, ctypes.c_int, ctypes.c_int, ctypes.c_uint,
                              ctypes.c_uint, ctypes.c_ulong, ctypes.c_int]
    x11.XGetPixel.restype = ctypes.c_ulong
    x11.XGetPixel.argtypes = [ctypes.c_void_p, ctypes.c_int, ctypes.c_int]
    x11.XFree.argtypes = [ctypes.c_void_p]
    x11.XCloseDisplay.argtypes = [ctypes.c_void_p]
    dpy = x11.XOpenDisplay(None)
    root = x11.XDefaultRootWindow(dpy)

    def white():
        image = x11.XGetImage(dpy, root, x, y, 1, 1, 0xFFFFFFFF, 2)
        if not image:
            return False
        v = x11.XGetPixel(image, 0, 0)
        x11.XFree(image)
        return all((v >> shift) & 255 > 230 for shift in (16, 8, 0))

    # A flash began between the last dark reading's request and the first
    # white one's answer: the middle of that span.
    flashes, was, last, asked_before = [], True, -1e9, time.monotonic()
    end = asked_before + seconds
    while asked_before < end:
        asked = time.monotonic()
        bright = white()
        answered = time.monotonic()
        if bright and not was:
            t = (asked_before + answered) / 2
            if t - last > 0.5:
                flashes.append(t)
            last = t
        was, asked_before = bright, asked
        time.sleep(0.002)
    x11.XCloseDisplay(dpy)
    parec.terminate()
    reader.join()
    parec.wait()
    samples = struct.unpack("<%dh" % (len(pcm) // 2), bytes(pcm[:len(pcm) // 2 * 2]))
    win = RATE // 1000
    env = [max(abs(s) for s in samples[i:i + win]) for i in range(0, len(samples) - win, win)]
    beeps = [start[0] + b for b in onsets(env, 1000, 3000, 0.5)]
    return flashes, beeps


def measure(movie, stream_times=False):
    # Video: mean brightness of each frame, on the frame's own time stamp.
    probe = subprocess.run(["ffprobe", "-v", "error", "-select_streams", "v:0", "-show_entries",
                            "frame=best_effort_timestamp_time", "-of", "csv=p=0", movie],
                           capture_output=True, text=True, check=True).stdout.split()
    stamps = [float(s.strip(",")) for s in probe if s.strip(",")]
    raw = subprocess.run(["ffmpeg", "-v", "error", "-i", movie, "-map", "0:v:0", "-vf", "scale=8:8,format=gray",
                          "-fps_mode", "passthrough", "-f", "rawvideo", "-"],
                         capture_output=True, check=True).stdout
    means = [sum(raw[i:i + 64]) / 64 for i in range(0, len(raw), 64)]
    flashes, last, was = [], -1e9, False
    for t, m in zip(stamps, means):
        bright = m > 128
        if bright and not was and t - last > 0.5:
            flashes.append(t)
            last = t
        was = bright
    # Sound: the first audio track, 1 ms envelope.
    pcm = subprocess.run(["ffmpeg", "-v", "error", "-i", movie, "-map", "0:a:0", "-ac", "1", "-ar", str(RATE),
                          "-f", "s16le", "-"], capture_output=True, check=True).stdout
    samples = struct.unpack("<%dh" % (len(pcm) // 2), pcm)
    win = RATE // 1000
    env = [max(abs(s) for s in samples[i:i + win]) for i in range(0, len(samples) - win, win)]
    beeps = onsets(env, 1000, 3000, 0.5)
    if stream_times:
        # The sound placed at its own start time (a capture whose inputs
        # opened at different moments keeps their clocks' stamps).
        start = subprocess.run(["ffprobe", "-v", "error", "-select_streams", "a:0", "-show_entries",
                                "stream=start_time", "-of", "csv=p=0", movie],
                               capture_output=True, text=True, check=True).stdout.strip().strip(",")
        beeps = [b + float(start) for b in beeps]
    return report(flashes, beeps)


def report(flashes, beeps):
    offsets = pair(flashes, beeps)
    if not offsets:
        print("no flash with a beep found (%d flashes, %d beeps)" % (len(flashes), len(beeps)))
        return 1
    print("%.1f %.1f %d" % (statistics.median(offsets), max(offsets) - min(offsets), len(offsets)))
    return 0


if __name__ == "__main__":
    if sys.argv[1] == "play":
        play(float(sys.argv[2]))
    elif sys.argv[1] == "watch":
        sys.exit(report(*watch(float(sys.argv[2]), int(sys.argv[3]), int(sys.argv[4]))))
    else:
        sys.exit(measure(sys.argv[2], "--stream-times" in sys.argv[3:]))
