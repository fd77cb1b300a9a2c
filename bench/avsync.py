#!/usr/bin/env python3
"""Audio/video offset of a screen recording, with a flash-and-beep client.

    avsync.py play SECONDS [--sink NAME] [--lead S] [--period S] [--beep S]
                           [--floor]
                               a full-screen window that turns white for
                               0.2 s (--beep) once a second (--period),
                               from 1 s (--lead) after the sound starts, as
                               a 1 kHz beep of the same length starts on
                               the default sink (--sink) through pacat;
                               --floor keeps a quiet 300 Hz tone (-30 dBFS,
                               played with a large buffer, so that a busy
                               machine leaves no gap in it) under it all:
                               the sound is never silence; "playing" on
                               standard output says the sound has started
                               and the output takes it at once (an idle
                               output renders up to 2 s ahead first)
    avsync.py measure MOVIE [--stream-times] [--track N] [--period S] [--beep S]
                      [--json]
                               the offset of each beep from its flash in the
                               movie: median, spread and count, in ms
                               (positive: sound late); --stream-times places
                               the sound at its stream's start time rather
                               than at 0; --json gives every flash and beep,
                               their starts and ends, and the offsets of
                               both for those seen whole (see whole_pairs)
    avsync.py sources [RUNS] [SECONDS]
                               sound sources as users have them, each
                               recorded by Framelux and by ffmpeg (x11grab
                               and pulse) in turn: see sources()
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
import json
import math
import os
import signal
import statistics
import struct
import subprocess
import sys
import threading
import time

RATE = 48000
F_SETPIPE_SZ = 1031


def play(seconds, sink=None, lead=1.0, period=1.0, beep=0.2, floor=False):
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

    # Audio in 5 ms chunks on the clock: silence, or the tone while a beep
    # lasts (a second of it is a whole number of periods: chunks join
    # smoothly).
    chunk = RATE // 200
    silence = bytes(2 * chunk)
    tone = struct.pack("<%dh" % RATE, *(int(12000 * math.sin(2 * math.pi * 1000 * i / RATE)) for i in range(RATE)))
    lead_ms, period_ms, beep_ms = (int(round(v * 1000 / 5)) * 5 for v in (lead, period, beep))
    inputs = lambda: subprocess.run(["pactl", "list", "short", "sink-inputs"], capture_output=True,
                                    text=True).stdout.count("\n")
    wait_for_stream = lambda before: wait_for(lambda: inputs() > before, 10)
    # The beeps' stream comes first, with a low latency, as programs play
    # sound: an output that plays only a stream of high latency renders its
    # sound up to 2 s ahead, and it neither takes a stream that comes then
    # (the beeps would start that much after their flashes) nor hands a
    # monitor opened meanwhile what it had rendered before (silence where
    # the floor played).
    playing = inputs()
    pacat = subprocess.Popen(["pacat", "--playback", "--raw", "--format=s16le", "--rate=%d" % RATE,
                              "--channels=1", "--latency-msec=10"] + (["--device=" + sink] if sink else []),
                             stdin=subprocess.PIPE)
    fcntl.fcntl(pacat.stdin.fileno(), F_SETPIPE_SZ, 4096)
    # Sound written before the stream plays would wait in the pipe and
    # delay every beep after it by as much.
    wait_for_stream(playing)
    floor_player = None
    if floor:
        # A minute of it in a file, played by a pacat of its own with half a
        # second of buffer: a busy machine's stalls leave no gap in it, and
        # the output keeps the beeps' low latency.
        import tempfile
        quiet = struct.pack("<%dh" % RATE, *(int(1036 * math.sin(2 * math.pi * 300 * i / RATE)) for i in range(RATE)))
        floor_file = tempfile.NamedTemporaryFile(prefix="avsync-floor-", suffix=".raw")
        floor_file.write(quiet * 60)
        floor_file.flush()
        before = inputs()
        floor_player = subprocess.Popen(["pacat", "--playback", "--raw", "--format=s16le", "--rate=%d" % RATE,
                                         "--channels=1", "--latency-msec=500", floor_file.name] +
                                        (["--device=" + sink] if sink else []))
        wait_for_stream(before)
    # Until the output has played what it rendered ahead before the beeps'
    # stream came (an idle output renders 2 s at a time), the stream waits:
    # its sound starts once the output's latency says it is heard at once.
    if not wait_for(lambda: output_latency(sink) < 0.05, 10):
        sys.stderr.write("avsync play: the output still renders %.3f s ahead\n" % output_latency(sink))
    # Ended (SIGTERM), it ends pacat too.
    signal.signal(signal.SIGTERM, lambda *_: sys.exit(0))
    print("playing", flush=True)
    start = time.monotonic()
    n = 0
    was_loud = False
    try:
        while time.monotonic() - start < seconds:
            ms = n * 5  # chunks of 5 ms: a flash and a beep at each period from the lead on
            loud = ms >= lead_ms and (ms - lead_ms) % period_ms < beep_ms
            if loud != was_loud:
                paint(white if loud else black)
                was_loud = loud
            at = (n * chunk) % RATE
            pacat.stdin.write(tone[2 * at:2 * (at + chunk)] if loud else silence)
            pacat.stdin.flush()
            n += 1
            delay = start + n * chunk / RATE - time.monotonic()
            if delay > 0:
                time.sleep(delay)
            elif delay < -0.02:
                # Held up (a busy machine): the sound server has played
                # silence meanwhile; what was not written then is skipped,
                # not queued, or every later beep would lag its flash.
                n += int(-delay * RATE / chunk)
        pacat.stdin.close()
    except BrokenPipeError:
        pass  # the sound server went away
    finally:
        if pacat.poll() is None and not pacat.stdin.closed:
            pacat.kill()
        pacat.wait()
        if floor_player:
            floor_player.kill()
            floor_player.wait()


def output_latency(sink=None):
    """How far ahead of what is heard the output `sink` (the default one)
    has rendered, in seconds, by the sound server; inf when it cannot tell."""
    import re
    name = sink or subprocess.run(["pactl", "get-default-sink"], capture_output=True, text=True).stdout.strip()
    for block in subprocess.run(["pactl", "list", "sinks"], capture_output=True, text=True).stdout.split("Sink #"):
        if re.search(r"^\s*Name: %s$" % re.escape(name), block, re.M):
            m = re.search(r"Latency: (\d+) usec", block)
            return int(m.group(1)) / 1e6 if m else float("inf")
    return float("inf")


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


def pair(flashes, beeps, within=0.5):
    """Offsets in ms of the beep nearest each flash (within `within` s)."""
    offsets = []
    for f in flashes:
        near = min(beeps, key=lambda b: abs(b - f), default=None)
        if near is not None and abs(near - f) < within:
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


def spans(values, step, threshold, gap=0.1):
    """[start, end) in seconds of the runs of `values` (one each `step` s)
    above threshold; runs less than `gap` apart are one."""
    found = []
    for i, v in enumerate(values):
        if v > threshold:
            t = i * step
            if found and t - found[-1][1] <= gap:
                found[-1][1] = t + step
            else:
                found.append([t, t + step])
    return found


def marks(movie, track=0, stream_times=True):
    """The flashes of a movie's picture and the beeps of its sound track
    `track`, each [start, end) in seconds of the movie (an end of None: it
    lasts to the movie's end)."""
    # Video: mean brightness of each frame, on the frame's own time stamp.
    probe = subprocess.run(["ffprobe", "-v", "error", "-select_streams", "v:0", "-show_entries",
                            "frame=best_effort_timestamp_time", "-of", "csv=p=0", movie],
                           capture_output=True, text=True, check=True).stdout.split()
    stamps = [float(s.strip(",")) for s in probe if s.strip(",")]
    raw = subprocess.run(["ffmpeg", "-v", "error", "-i", movie, "-map", "0:v:0", "-vf", "scale=8:8,format=gray",
                          "-fps_mode", "passthrough", "-f", "rawvideo", "-"],
                         capture_output=True, check=True).stdout
    means = [sum(raw[i:i + 64]) / 64 for i in range(0, len(raw), 64)]
    flashes = []
    for t, m in zip(stamps, means):
        bright = m > 128
        if bright and (not flashes or flashes[-1][1] is not None):
            flashes.append([t if t > stamps[0] else None, None])  # one under way at the start has no start
        elif not bright and flashes and flashes[-1][1] is None:
            flashes[-1][1] = t
    # Sound: 1 ms envelope; a beep is what rises above half the loudest
    # millisecond (a quiet floor under the beeps stays below it, also once
    # voice levelling has raised both).
    pcm = subprocess.run(["ffmpeg", "-v", "error", "-i", movie, "-map", "0:a:%d" % track, "-ac", "1", "-ar",
                          str(RATE), "-f", "s16le", "-"], capture_output=True, check=True).stdout
    samples = struct.unpack("<%dh" % (len(pcm) // 2), pcm)
    win = RATE // 1000
    env = [max(abs(s) for s in samples[i:i + win]) for i in range(0, len(samples) - win, win)]
    beeps = spans(env, 0.001, max(3000, max(env, default=0) / 2))
    # One under way at the start has no start.
    beeps = [[b if b > 0 else None, e] for b, e in beeps]
    shift = 0.0
    if stream_times:
        # The sound placed at its own start time (a capture whose inputs
        # opened at different moments keeps their clocks' stamps).
        start = subprocess.run(["ffprobe", "-v", "error", "-select_streams", "a:%d" % track, "-show_entries",
                                "stream=start_time", "-of", "csv=p=0", movie],
                               capture_output=True, text=True, check=True).stdout.strip().strip(",")
        shift = float(start) if start not in ("", "N/A") else 0.0
        beeps = [[None if b is None else b + shift, e + shift] for b, e in beeps]
    # A beep that reaches the track's end lasts to it.
    if beeps and beeps[-1][1] >= len(env) * 0.001 + shift - 0.002:
        beeps[-1][1] = None
    return flashes, beeps


def whole_pairs(flashes, beeps, period, beep):
    """Offsets in ms of the start and of the end of each beep from those of
    the flash nearest it (within half a period), over the flashes and beeps
    seen whole and at least half as long as they play, the flashes at most
    half as long again, and each beep within 0.1 s as long as its flash: a
    busy machine stalls the player now and then, which cuts a beep short,
    or holds a flash up before its sound or after it (a sound placed late
    or early as a whole keeps its length)."""
    whole = lambda spans_: [(b, e) for b, e in spans_ if b is not None and e is not None and e - b >= beep / 2]
    starts, ends = [], []
    for f in whole(flashes):
        if f[1] - f[0] > beep * 1.5:
            continue
        near = min(whole(beeps), key=lambda b: abs(b[0] - f[0]), default=None)
        if near is not None and abs(near[0] - f[0]) < period / 2 and \
                abs((near[1] - near[0]) - (f[1] - f[0])) <= 0.1:
            starts.append((near[0] - f[0]) * 1000)
            ends.append((near[1] - f[1]) * 1000)
    return starts, ends


def measure(movie, stream_times=False, track=0, period=1.0, beep=0.2, as_json=False):
    flashes, beeps = marks(movie, track, stream_times or as_json)
    if not as_json:
        starts = lambda spans_: [b for b, _ in spans_ if b is not None]
        return report(starts(flashes), starts(beeps))
    onsets, ends = whole_pairs(flashes, beeps, period, beep)
    print(json.dumps({"flashes": flashes, "beeps": beeps, "onsets": onsets, "ends": ends}))
    return 0


def report(flashes, beeps):
    offsets = pair(flashes, beeps)
    if not offsets:
        print("no flash with a beep found (%d flashes, %d beeps)" % (len(flashes), len(beeps)))
        return 1
    print("%.1f %.1f %d" % (statistics.median(offsets), max(offsets) - min(offsets), len(offsets)))
    return 0


# Sound sources as users have them (as tests/Recording/SoundSourcesX11Test.cpp
# records them): the server's lines after its null output "sys", what a
# recording asks for (system sound, microphone), what plays (beeps over a
# quiet floor from before the recording, or from 1 s into it; a 2-s tone
# from 1 s into it), into which output, and what goes wrong ("kill": the server killed 2 s in;
# "none": no server at all).
SOURCES = [
    ("output monitor", "set-default-source sys.monitor\n", True, False, "beeps", None, None),
    ("remapped source", "load-module module-null-sink sink_name=voice format=float32le rate=48000 channels=1\n"
                        "load-module module-remap-source source_name=mic master=voice.monitor\n"
                        "set-default-source mic\n", False, True, "late beeps", "voice", None),
    ("sine source", "load-module module-sine-source source_name=mic frequency=440\nset-default-source mic\n",
     False, True, None, None, None),
    ("suspended output", "load-module module-suspend-on-idle timeout=1\nset-default-source sys.monitor\n",
     True, False, "tone", None, None),
    ("silent pipe", "load-module module-pipe-source source_name=mic file={dir}/mic format=s16le rate=48000 "
                    "channels=1\nset-default-source mic\n", False, True, None, None, None),
    ("server killed", "set-default-source sys.monitor\n", True, False, "beeps", None, "kill"),
    ("no server", "", True, True, None, None, "none"),
]


def start_pulse(script):
    """A PulseAudio server of its own with the null output "sys" and the
    lines of `script` ({dir} is its folder); (process, folder, address)."""
    import tempfile
    folder = tempfile.mkdtemp(prefix="framelux-bench-pulse-")
    with open(os.path.join(folder, "default.pa"), "w") as f:
        f.write("load-module module-native-protocol-unix socket=%s/native auth-anonymous=1\n"
                "load-module module-null-sink sink_name=sys\nset-default-sink sys\n" % folder +
                script.replace("{dir}", folder))
    env = dict(os.environ, PULSE_RUNTIME_PATH=folder, PULSE_STATE_PATH=folder, HOME=folder,
               XDG_RUNTIME_DIR=folder)
    env.pop("PULSE_SERVER", None)
    server = subprocess.Popen(["pulseaudio", "-n", "-F", os.path.join(folder, "default.pa"), "--daemonize=no",
                               "--use-pid-file=no", "--exit-idle-time=-1"], env=env, stdout=subprocess.DEVNULL,
                              stderr=subprocess.DEVNULL)
    wait_for(lambda: os.path.exists(os.path.join(folder, "native")), 10)
    return server, folder, "unix:%s/native" % folder


def wait_for(condition, seconds):
    deadline = time.monotonic() + seconds
    while not condition():
        if time.monotonic() > deadline:
            return False
        time.sleep(0.02)
    return True


def start_marker(marker, sink, env):
    """The flash-and-beep client of play(), once its sound plays."""
    args = [sys.executable, os.path.abspath(__file__), "play", "60"]
    args += ["--sink", sink] if sink else []
    args += ["--floor"] if marker != "tone" else ["--lead", "0", "--period", "60", "--beep", "2"]
    client = subprocess.Popen(args, env=env, stdout=subprocess.PIPE)
    client.stdout.readline()
    return client


def duration(movie, stream):
    out = subprocess.run(["ffprobe", "-v", "error", "-select_streams", stream, "-show_entries", "stream=duration",
                          "-of", "csv=p=0", movie], capture_output=True, text=True).stdout.split()
    return [float(v.strip(",")) for v in out if v.strip(",") not in ("", "N/A")]


def figures(movie, recorded, marker):
    """picture ÷ recorded time, the shortest sound track ÷ picture and the
    median offset of the beeps from their flashes (ms; None without any)."""
    if not movie or not os.path.exists(movie):
        return None
    picture = (duration(movie, "v:0") or [0.0])[0]
    sounds = duration(movie, "a")
    offset = None
    if marker and sounds:
        flashes, beeps = marks(movie, 0)
        offsets, _ = whole_pairs(flashes, beeps, 60 if marker == "tone" else 1, 2 if marker == "tone" else 0.2)
        offset = statistics.median(offsets) if offsets else None
    return {"picture": picture / recorded, "sound": min(sounds) / picture if sounds and picture else 0.0,
            "offset": offset}


class Ours:
    """Framelux, started as a user starts it and driven by links."""

    def __init__(self, bin_dir, env, system, microphone):
        import tempfile
        sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
        import agent_status
        agent_status.BIN = bin_dir
        self.app, self.bin = agent_status, bin_dir
        self.home = tempfile.mkdtemp(prefix="framelux-bench-home-")
        os.makedirs(os.path.join(self.home, ".config/Framelux"))
        with open(os.path.join(self.home, ".config/Framelux/Framelux.json"), "w") as f:
            json.dump({"recCountdown": 0, "showQuickAccess": False, "copyToClipboard": False, "captureSound": False,
                       "recMaxResolution": "hd", "recSystemAudio": system, "recMic": microphone,
                       "recCleanVoice": False}, f)
        self.env = dict(agent_status.private_environment(self.home), PULSE_SERVER=env["PULSE_SERVER"])
        subprocess.Popen([os.path.join(bin_dir, "framelux"), "--background"], env=self.env,
                         stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        wait_for(lambda: any("instance.sock" in files for _, _, files in os.walk(self.home)), 30)
        self.history = os.path.join(self.home, ".local/share/Framelux/History")

    def movies(self):
        return sorted(m for m in os.listdir(self.history) if m.endswith(".mov")) if os.path.isdir(self.history) \
            else []

    def link(self, url):
        subprocess.run([os.path.join(self.bin, "framelux"), url], env=self.env, stdout=subprocess.DEVNULL,
                       stderr=subprocess.DEVNULL)

    def start(self):
        self.link("framelux://record?mode=screen")

    def stop(self):
        self.link("framelux://stop-recording")
        wait_for(self.movies, 60)
        return os.path.join(self.history, self.movies()[0]) if self.movies() else None

    def close(self):
        import shutil
        self.app.stop_app(self.home)
        shutil.rmtree(self.home, ignore_errors=True)


class Theirs:
    """ffmpeg: x11grab, and pulse for each source, to H.264 and AAC."""

    def __init__(self, bin_dir, env, system, microphone):
        import tempfile
        self.env, self.work = env, tempfile.mkdtemp(prefix="framelux-bench-ffmpeg-")
        pulse = ["-thread_queue_size", "1024", "-f", "pulse", "-i"]
        self.inputs = (pulse + ["@DEFAULT_MONITOR@"] if system else []) + (pulse + ["default"] if microphone else [])

    def start(self):
        self.movie = os.path.join(self.work, "theirs.mov")
        maps = ["-map", "0:v"] + [x for i in range(len(self.inputs) // 6) for x in ("-map", "%d:a" % (i + 1))]
        self.ffmpeg = subprocess.Popen(
            ["ffmpeg", "-v", os.environ.get("BENCH_FFMPEG_LOG", "error"), "-y", "-thread_queue_size", "1024", "-f",
             "x11grab", "-framerate", "30", "-i", os.environ.get("DISPLAY", ":0")] + self.inputs + maps +
            ["-vf", "scale=1280:-2", "-c:v", "libx264", "-preset", "veryfast", "-pix_fmt", "yuv420p", "-c:a", "aac",
             self.movie], env=self.env, stdin=subprocess.PIPE)

    def stop(self):
        try:
            self.ffmpeg.communicate(b"q", timeout=30)
        except (BrokenPipeError, subprocess.TimeoutExpired):
            self.ffmpeg.kill()
            self.ffmpeg.wait()
        return self.movie

    def close(self):
        import shutil
        shutil.rmtree(self.work, ignore_errors=True)


def record(case, seconds, recorder, bin_dir):
    """One recording of a source by Framelux (Ours) or ffmpeg (Theirs):
    picture ÷ recorded time, sound ÷ picture and the beeps' offset."""
    import shutil
    name, script, system, microphone, marker, sink, fault = case
    server, folder, address = start_pulse(script) if fault != "none" else (None, None, "unix:/nonexistent/native")
    env = dict(os.environ, PULSE_SERVER=address)
    client = side = None
    try:
        if marker == "beeps":
            client = start_marker(marker, sink, env)
        if "suspend-on-idle" in script:
            wait_for(lambda: "SUSPENDED" in subprocess.run(["pactl", "list", "short", "sinks"], env=env,
                                                           capture_output=True, text=True).stdout, 15)
        side = recorder(bin_dir, env, system, microphone)
        side.start()
        handed = time.monotonic()
        stop_at = handed + seconds
        if marker in ("late beeps", "tone"):
            time.sleep(1)
            client = start_marker(marker, sink, env)
            stop_at = max(stop_at, time.monotonic() + 3.5)
        if fault == "kill":
            time.sleep(max(0.0, handed + 2 - time.monotonic()))
            server.kill()
        time.sleep(max(0.0, stop_at - time.monotonic()))
        recorded = time.monotonic() - handed
        return figures(side.stop(), recorded, marker)
    finally:
        if client:
            client.terminate()
            client.wait()
        if side:
            side.close()
        if server:
            server.kill()
            server.wait()
            shutil.rmtree(folder, ignore_errors=True)


def sources(runs, seconds):
    """Each source recorded `runs` times by Framelux and by ffmpeg, in turn:
    per measure the median and spread of each, and ours ÷ theirs. The time
    recorded runs from the record link's end (ffmpeg's start) to the stop
    link's start ("q" to ffmpeg); the rest is read from the written movie.

    Run from the worktree root after scripts/build, on a display of its own:
        scripts/with-display --new python3 bench/avsync.py sources [RUNS] [SECONDS]"""
    bin_dir = os.environ.get("FRAMELUX_BIN", os.path.join(os.path.dirname(os.path.dirname(os.path.abspath(__file__))),
                                                           "build", "bin"))
    print("%-17s %-18s %-20s %-20s %s" % ("source", "measure", "ours: median spread", "ffmpeg: median spread",
                                          "ours ÷ ffmpeg"))
    for case in SOURCES:
        ours, theirs = [], []
        for _ in range(runs):
            ours.append(record(case, seconds, Ours, bin_dir))
            theirs.append(record(case, seconds, Theirs, bin_dir))
        for key, label in (("picture", "picture/recorded"), ("sound", "sound/picture"), ("offset", "offset ms")):
            a = [r[key] for r in ours if r and r[key] is not None]
            b = [r[key] for r in theirs if r and r[key] is not None]
            text = lambda v, n: ("%8.3f %7.3f" % (statistics.median(v), max(v) - min(v)) if v else "%16s" % "-") + \
                (" (%d/%d)" % (len(v), runs) if len(v) < runs else "")
            ratio = "-"
            if a and b and statistics.median(b):
                # Offsets: how far from the flash, ours against theirs.
                ma, mb = statistics.median(a), statistics.median(b)
                ratio = "%.2f" % (abs(ma) / abs(mb) if key == "offset" else ma / mb)
            print("%-17s %-18s %-20s %-20s %s" % (case[0] if key == "picture" else "", label, text(a, runs),
                                                  text(b, runs), ratio), flush=True)
    return 0


def option(args, name, default, kind=float):
    """The value after `name` in args, or default."""
    return kind(args[args.index(name) + 1]) if name in args else default


if __name__ == "__main__":
    args = sys.argv[2:]
    if sys.argv[1] == "play":
        play(float(args[0]), option(args, "--sink", None, str), option(args, "--lead", 1.0),
             option(args, "--period", 1.0), option(args, "--beep", 0.2), "--floor" in args)
    elif sys.argv[1] == "watch":
        sys.exit(report(*watch(float(args[0]), int(args[1]), int(args[2]))))
    elif sys.argv[1] == "sources":
        sys.exit(sources(int(args[0]) if args else 3, float(args[1]) if len(args) > 1 else 5.0))
    else:
        sys.exit(measure(args[0], "--stream-times" in args, option(args, "--track", 0, int),
                         option(args, "--period", 1.0), option(args, "--beep", 0.2), "--json" in args))
