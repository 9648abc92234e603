"""Drives the game in a real window under Xvfb through xdotool: taps, drags, pinches, screenshots and the
process's resident memory.

Needs Xvfb, xdotool and ImageMagick (`apt-get install xvfb xdotool imagemagick`). Coordinates are window
pixels: on the ipad profile the window is the device's size in points (1024 by 768).
"""
import os
import signal
import subprocess
import time


def start_display():
    """Starts Xvfb on a free display; returns (display, process)."""
    read, write = os.pipe()
    proc = subprocess.Popen(["Xvfb", "-displayfd", str(write), "-screen", "0", "2800x2200x24", "-nolisten", "tcp"],
                            pass_fds=(write,), stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    os.close(write)
    number = b""
    while not number.endswith(b"\n"):
        chunk = os.read(read, 16)
        if not chunk:
            raise RuntimeError("Xvfb did not start")
        number += chunk
    os.close(read)
    return ":" + number.decode().strip(), proc


class Game:
    def __init__(self, binary, device, data_dir, display, log_path, shot_dir, wrapper=()):
        """`wrapper` is a command the game runs under (a memory profiler, say); the game's own process is then
        the one that owns the window, which is the only window on the display."""
        self.env = dict(os.environ, DISPLAY=display)
        self.shot_dir = shot_dir
        os.makedirs(shot_dir, exist_ok=True)
        os.makedirs(data_dir, exist_ok=True)
        self.log = open(log_path, "a")
        self.proc = subprocess.Popen(list(wrapper) + [binary, "--device", device, "--data-dir", data_dir],
                                     env=self.env, stdout=self.log, stderr=subprocess.STDOUT)
        self.pid = self.proc.pid
        self.wid = None
        search = ["--name", "."] if wrapper else ["--pid", str(self.pid)]
        for _ in range(600 if wrapper else 300):
            time.sleep(0.2)
            for w in self.sh("xdotool", "search", *search).split():
                if "1x1" not in self.sh("xdotool", "getwindowgeometry", w):
                    self.wid = w
                    break
            if self.wid:
                break
            if self.proc.poll() is not None:
                raise RuntimeError(f"the game exited with {self.proc.returncode}")
        if not self.wid:
            raise RuntimeError("the game's window did not appear")
        if wrapper:
            self.pid = int(self.sh("xdotool", "getwindowpid", self.wid))
        for line in self.sh("xdotool", "getwindowgeometry", self.wid).splitlines():
            if "Geometry" in line:
                w, h = line.split()[1].split("x")
                self.w, self.h = int(w), int(h)

    def sh(self, *args):
        return subprocess.run(list(args), env=self.env, capture_output=True, text=True).stdout.strip()

    def alive(self):
        return self.proc.poll() is None and os.path.exists(f"/proc/{self.pid}")

    def rss_kb(self):
        try:
            with open(f"/proc/{self.pid}/status") as status:
                for line in status:
                    if line.startswith("VmRSS"):
                        return int(line.split()[1])
        except FileNotFoundError:
            pass
        return None

    def move(self, x, y):
        self.sh("xdotool", "mousemove", "--window", self.wid, str(int(x)), str(int(y)))

    def tap(self, x, y, hold=0.05):
        self.move(x, y)
        time.sleep(0.03)
        self.sh("xdotool", "mousedown", "1")
        time.sleep(hold)
        self.sh("xdotool", "mouseup", "1")

    def drag(self, points, step_delay=0.016):
        self.move(*points[0])
        time.sleep(0.03)
        self.sh("xdotool", "mousedown", "1")
        for x, y in points[1:]:
            time.sleep(step_delay)
            self.move(x, y)
        time.sleep(0.03)
        self.sh("xdotool", "mouseup", "1")

    def line(self, x0, y0, x1, y1, n=20, step_delay=0.016):
        self.drag([(x0 + (x1 - x0) * i / n, y0 + (y1 - y0) * i / n) for i in range(n + 1)], step_delay)

    def pinch(self, x0, y0, x1, y1, n=15):
        """The window host turns a drag with ctrl held into a two-finger pinch about the window's centre."""
        self.sh("xdotool", "keydown", "ctrl")
        time.sleep(0.05)
        self.line(x0, y0, x1, y1, n)
        self.sh("xdotool", "keyup", "ctrl")

    def shot(self, name):
        path = os.path.join(self.shot_dir, name + ".png")
        self.sh("timeout", "10", "import", "-window", self.wid, path)
        return path

    def thumbnail(self, name="last"):
        """The window as 32 by 24 RGB pixels (a list of triples), or None when the shot failed."""
        path = self.shot(name)
        raw = subprocess.run(["convert", path, "-resize", "32x24!", "rgb:-"], capture_output=True).stdout
        if len(raw) != 32 * 24 * 3:
            return None
        return [tuple(raw[i:i + 3]) for i in range(0, len(raw), 3)]

    def quit(self):
        if self.alive():
            if self.pid != self.proc.pid:
                # The wrapper finishes its own work (a profiler writes its data) once the game has gone.
                os.kill(self.pid, signal.SIGTERM)
                try:
                    self.proc.wait(120)
                except subprocess.TimeoutExpired:
                    pass
            self.proc.terminate()
            try:
                self.proc.wait(10)
            except subprocess.TimeoutExpired:
                self.proc.kill()
        self.log.close()
        return self.proc.returncode


def likeness(a, b, tolerance=24):
    """The share of thumbnail cells whose colours are within `tolerance` on every channel."""
    if not a or not b:
        return 0.0
    same = sum(1 for p, q in zip(a, b) if all(abs(x - y) <= tolerance for x, y in zip(p, q)))
    return same / len(a)
