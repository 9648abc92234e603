#!/usr/bin/env python3
"""Memory soak: plays the game in a real window under Xvfb for a stretch of wall time and reports the resident
memory of the game's process at the start, at 2 minutes and at the end.

Round after round it plays the bedroom's toys (a tap every 3.6 s; the doll first, whose falling eggs start the
script engine, and the radio, which sets the kitten dancing), opens every game the bedroom opens and plays it for
a while (painting, close-up and the pounce game its toy mouse opens, cat in the box, hide and seek, bed bounce,
animal mix, feeding, bedtime), goes down to the hallway (its toys, the photo album, the parental gate) and climbs
back. A screenshot of each scene as it is reached is kept in OUT/shots, so a run can be checked by eye; a scene
whose window still looks as it did before the tap counts as missed.

Memory is sampled every 5 s into OUT/rss.csv, but a single sample swings by about 100 MB with the scene that is open
(pounce reaches ~300 MB), so growth is measured between rest points: the resident size SETTLE seconds after a
scene has closed back into the bedroom (the game gives freed memory back as a screen closes). "At 2 minutes" is the
first rest point at or after 120 s; "at the end" is the last one: when the time is up, whatever is open is closed,
and if the last step was not a scene closing into the bedroom, one more scene (cat in the box) is opened and closed.
The run passes when memory grows by less than 5 % from the one to the other. The samples nearest 2 minutes and at
the end and the means of the 30 s before them are printed as well (OUT/rests.csv keeps every rest point). A copy
of /proc/PID/smaps is kept after every scene close in OUT/smaps; bench/soak/smapsdiff.py compares two of them
mapping by mapping (or lists them all with --series).

The clock starts once the launch job has finished and the hallway shows. --wrap runs the game under a tool
(heaptrack, say); the game's process is then found by its window.

Usage: bench/soak/soak.py [--bin build/default/app/purrwick] [--minutes 10] [--out DIR] [--display :N]
                          [--wrap 'heaptrack -o OUT/heap']
Taps are placed for the ipad profile (a 1024 by 768 window). Needs Xvfb, xdotool and ImageMagick.
"""
import argparse
import os
import random
import shlex
import sys
import tempfile
import threading
import time

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from windowplay import Game, likeness, start_display  # noqa: E402

TOY_PERIOD = 3.6
BEDROOM_TOYS = [(75, 85), (365, 85), (660, 85), (805, 85), (950, 85), (75, 265), (220, 265), (365, 265),
                (515, 265), (660, 265), (950, 265), (365, 430), (515, 430), (75, 630), (805, 630)]
HALLWAY_TOYS = [(290, 420), (520, 370), (780, 260), (775, 655), (945, 675)]
SKIP = (970, 715)
STAIRS = (80, 350)
SKATEBOARD = (950, 630)
PAINTING = (74, 442)
DOLL = (950, 267)  # its eggs are animations with expressions: the script engine starts with the first
RADIO = (658, 267)  # the next station; the first taps set the kitten dancing to decoded full-screen frames
BALLOON = (960, 60)  # where an egg becomes a balloon; while one is up the lamp does not open bedtime
CLOSEUP_MOUSE = (112, 692)
POUNCE_MOUSE = (842, 676)
SETTLE = 3.0  # seconds from a scene's picture going to a rest point


class Soak:
    def __init__(self, game, seconds, out):
        self.g = game
        self.seconds = seconds
        self.out = out
        os.makedirs(os.path.join(out, "smaps"), exist_ok=True)
        self.rng = random.Random(31)
        self.samples = []
        self.reached = {}
        self.missed = {}
        self.round = 0
        self.t0 = None
        self.stop = threading.Event()
        self.eggs = 0  # doll taps since the balloons were last popped
        self.rests = []  # (seconds, rss_kb, round, scene): settled in the bedroom right after a scene closed
        self.closes = 0
        self.last_rest = False

    # --- time and memory ---
    def elapsed(self):
        return time.monotonic() - self.t0

    def over(self):
        return self.elapsed() >= self.seconds or not self.g.alive()

    def sample_loop(self):
        with open(os.path.join(self.out, "rss.csv"), "w") as csv:
            csv.write("seconds,rss_kb\n")
            while not self.stop.is_set():
                rss = self.g.rss_kb()
                if rss is None:
                    break
                t = self.elapsed()
                self.samples.append((t, rss))
                csv.write(f"{t:.1f},{rss}\n")
                csv.flush()
                self.stop.wait(5.0)

    def rss_at(self, seconds):
        return min(self.samples, key=lambda s: abs(s[0] - seconds))

    def mean_rss(self, first, last):
        """The mean of the samples from `first` to `last` seconds: single samples swing with the frames in flight."""
        inside = [rss for t, rss in self.samples if first <= t <= last]
        return sum(inside) / len(inside)

    # --- where the game is ---
    # The rooms change their own look (the bedroom's weather covers it at times), so a step is judged by
    # whether the window stopped looking as it did before the step.
    def changed_from(self, before, seconds, name="last"):
        deadline = time.monotonic() + seconds
        while self.g.alive():
            now = self.g.thumbnail(name)
            if likeness(now, before) < 0.6:
                return now
            if time.monotonic() >= deadline:
                return None
            time.sleep(1)
        return None

    def sleep(self, seconds):
        end = time.monotonic() + seconds
        while self.g.alive():
            left = end - time.monotonic()
            if left <= 0:
                return
            time.sleep(min(0.25, left))

    # --- playing ---
    def jitter(self, x, y, d=12):
        return x + self.rng.uniform(-d, d), y + self.rng.uniform(-d, d)

    def taps(self, points, count, period):
        for _ in range(count):
            if self.over():
                return
            self.last_rest = False
            self.toy(self.jitter(*self.rng.choice(points)))
            self.sleep(period)

    def toy(self, at):
        if abs(at[0] - DOLL[0]) < 60 and abs(at[1] - DOLL[1]) < 75:
            self.eggs += 1
        self.g.tap(*at)

    def pop_balloons(self):
        for _ in range(min(self.eggs, 10)):
            self.g.tap(*BALLOON)
            self.sleep(0.6)
        self.eggs = 0
        self.sleep(1)

    def circle(self, cx, cy, r, turns=2, n=40):
        import math
        pts = [(cx + r * math.cos(2 * math.pi * turns * i / n), cy + r * math.sin(2 * math.pi * turns * i / n))
               for i in range(n + 1)]
        self.g.drag(pts, 0.012)

    def rest_point(self, name, to_bedroom):
        """Called once a closed scene's picture has gone and SETTLE seconds have passed: keeps the process's
        mappings (OUT/smaps, for smapsdiff.py) and, when the close led back to the bedroom, the resident size."""
        self.closes += 1
        rss = self.g.rss_kb()
        label = f"{self.closes:03d}-r{self.round:02d}-{name}"
        try:
            with open(f"/proc/{self.g.pid}/smaps") as src, open(os.path.join(self.out, "smaps", label), "w") as dst:
                dst.write(src.read())
        except (FileNotFoundError, ProcessLookupError):
            return
        if to_bedroom and rss:
            self.rests.append((self.elapsed(), rss, self.round, name))
            print(f"  {self.elapsed():6.0f}s rest after {name}: {rss / 1024:.1f} MB", flush=True)

    def scene(self, name, entry, wait, play, exit_at, to_bedroom=True, force=False):
        """Opens a scene, plays it, closes it and waits until the scene's picture has gone."""
        if self.over() and not force:
            return
        self.last_rest = False
        before = self.g.thumbnail()
        self.g.tap(*entry)
        self.sleep(wait)
        shown = self.changed_from(before, 8, f"r{self.round:02d}-{name}")
        if not shown:
            self.missed[name] = self.missed.get(name, 0) + 1
            print(f"  {self.elapsed():6.0f}s {name}: not reached", flush=True)
            return
        self.reached[name] = self.reached.get(name, 0) + 1
        play()
        for _ in range(3):
            self.g.tap(*exit_at)
            if self.changed_from(shown, 12):
                self.sleep(SETTLE)
                self.rest_point(name, to_bedroom)
                self.last_rest = to_bedroom
                return
        print(f"  {self.elapsed():6.0f}s {name}: did not close", flush=True)

    def for_seconds(self, seconds, action):
        end = time.monotonic() + seconds
        while time.monotonic() < end and not self.over():
            action()

    def bedroom_toys(self, count=10):
        self.taps(BEDROOM_TOYS, count, TOY_PERIOD)
        self.sleep(4)

    def play_catbox(self):
        self.for_seconds(18, lambda: (self.g.tap(*self.jitter(self.rng.choice([150, 500, 850]), 420, 40)),
                                      self.sleep(0.8)))

    def play_hideandseek(self):
        places = [(330, 110), (330, 260), (330, 390), (470, 360), (600, 340), (620, 440), (750, 440),
                  (880, 310), (880, 500)]
        self.for_seconds(15, lambda: (self.g.tap(*self.jitter(*self.rng.choice(places))), self.sleep(1.5)))

    def play_bedbounce(self):
        self.for_seconds(15, lambda: (self.circle(512, 400, 150), self.g.tap(512, 400), self.sleep(1.0)))

    def play_animalmix(self):
        def swipe():
            x = self.rng.choice([215, 515, 810])
            up = self.rng.random() < 0.5
            self.g.line(x, 600 if up else 200, x, 200 if up else 600, n=6, step_delay=0.01)
            self.sleep(1.5)
        self.for_seconds(15, swipe)

    def play_feeding(self):
        def feed():
            self.g.tap(165, 675)
            self.sleep(1.0)
            self.g.line(165, 675, 500, 380, n=15)
            self.sleep(2.0)
            self.g.tap(*self.jitter(500, 330, 60))
            self.sleep(1.5)
        self.for_seconds(15, feed)

    def play_closeup(self):
        def pet():
            self.g.tap(*self.jitter(500, 330, 80))
            self.sleep(2.0)
            self.g.line(380, 300, 640, 360, n=12)
            self.sleep(2.0)
            self.g.pinch(600, 300, 750, 200, n=10)
            self.sleep(1.5)
        self.for_seconds(18, pet)
        # The kitten's clips for pounce come from the launch job, which has finished before the clock starts.
        self.scene("pounce", CLOSEUP_MOUSE, 8, self.play_pounce, (955, 56), to_bedroom=False)

    def play_pounce(self):
        def chase():
            # The toy mouse is taken from its place, led about and into a look zone above the kitten.
            x, y = self.jitter(*POUNCE_MOUSE, 6)
            self.g.drag([(x, y), (x - 120, y - 80), (700, 450), self.jitter(530, 360, 30)], 0.05)
            self.sleep(3.0)
        self.for_seconds(20, chase)

    def play_painting(self):
        def paint():
            self.g.tap(*self.jitter(930, 295, 4))  # a pot of paint on the palette
            self.sleep(0.8)
            y = self.rng.uniform(250, 550)
            self.g.line(180, y, 650, y + self.rng.uniform(-80, 80), n=20)
            self.circle(400, 400, self.rng.uniform(60, 180))
            self.sleep(1.0)
        self.for_seconds(15, paint)

    def play_bedtime(self):
        self.taps([(360, 250), (260, 440), (745, 470)], 5, 2.5)

    def play_photo(self):
        for _ in range(4):
            self.g.line(800, 400, 200, 400, n=12)
            self.sleep(1.5)

    def hallway(self):
        self.scene("hallway", SKATEBOARD, 10, self.play_hallway, STAIRS)

    def play_hallway(self):
        self.taps(HALLWAY_TOYS, 5, TOY_PERIOD)
        self.sleep(3)
        self.scene("photo", (260, 80), 5, self.play_photo, (45, 60), to_bedroom=False)
        self.scene("gate", (945, 210), 3, lambda: self.sleep(2), (774, 160), to_bedroom=False)

    def one_round(self):
        self.round += 1
        print(f"round {self.round} at {self.elapsed():.0f}s, {self.g.rss_kb() / 1024:.0f} MB", flush=True)
        # The doll (its falling eggs start the script engine), the radio (the kitten dances until the next tap)
        # and a few toys, then the scenes that draw with GL: the first round then makes these one-time starts
        # before the 2-minute mark, so growth after it is what playing keeps.
        self.toy(self.jitter(*DOLL, 8))
        self.sleep(TOY_PERIOD)
        self.g.tap(*self.jitter(*RADIO, 8))
        self.sleep(8)
        self.bedroom_toys(3)
        self.scene("painting", PAINTING, 7, self.play_painting, (90, 64))
        self.scene("closeup", (230, 600), 10, self.play_closeup, (955, 80))
        self.bedroom_toys(6)
        self.scene("catbox", (220, 85), 12, self.play_catbox, (968, 72))
        self.bedroom_toys(4)
        self.scene("hideandseek", (805, 265), 7, self.play_hideandseek, (505, 635))
        self.scene("bedbounce", (220, 430), 7, self.play_bedbounce, (955, 72))
        self.bedroom_toys(4)
        self.scene("animalmix", (660, 430), 12, self.play_animalmix, (955, 72))
        self.scene("feeding", (805, 430), 7, self.play_feeding, (955, 85))
        self.bedroom_toys(4)
        self.pop_balloons()
        self.scene("bedtime", (515, 85), 8, self.play_bedtime, (978, 85))
        if not self.over():
            self.hallway()

    def run(self):
        launch_deadline = time.monotonic() + 300
        log_path = self.g.log.name
        while time.monotonic() < launch_deadline and self.g.alive():
            with open(log_path, errors="replace") as log:
                if "returned freed memory after the launch media job" in log.read():
                    break
            time.sleep(2)
        else:
            raise RuntimeError("the launch job did not finish")
        self.sleep(2)
        intro = self.g.thumbnail("intro")
        self.g.tap(*SKIP)
        hallway = self.changed_from(intro, 20, "hallway")
        if not hallway:
            raise RuntimeError("the intro did not give way to the hallway (see the shots)")
        self.sleep(4)
        self.t0 = time.monotonic()
        sampler = threading.Thread(target=self.sample_loop, daemon=True)
        sampler.start()
        self.g.tap(*STAIRS)
        if not self.changed_from(hallway, 20, "bedroom"):
            raise RuntimeError("the stairs did not lead to the bedroom (see the shots)")
        self.sleep(4)
        while not self.over():
            self.one_round()
        if self.g.alive() and not self.last_rest:
            # The end is measured like the 2-minute mark: right after a scene closed into the bedroom.
            self.scene("catbox", (220, 85), 12, lambda: self.sleep(2), (968, 72), force=True)
        self.stop.set()
        sampler.join()
        if not self.g.alive():
            print(f"the game died at {self.elapsed():.0f}s with {self.g.proc.returncode}", flush=True)
            return 2
        return self.report()

    def report(self):
        start, mark, end = self.samples[0], self.rss_at(120), self.samples[-1]
        print(f"samples:   start {start[1] / 1024:.1f} MB ({start[0]:.0f} s), 2 min {mark[1] / 1024:.1f} MB "
              f"({mark[0]:.0f} s), end {end[1] / 1024:.1f} MB ({end[0]:.0f} s)")
        mark_mean = self.mean_rss(105, 135)
        end_mean = self.mean_rss(end[0] - 30, end[0])
        growth = 100.0 * (end[1] - mark[1]) / mark[1]
        growth_mean = 100.0 * (end_mean - mark_mean) / mark_mean
        print(f"means over 30 s: {mark_mean / 1024:.1f} MB at 2 min, {end_mean / 1024:.1f} MB at the end")
        print(f"growth of samples {growth:+.1f} %, of 30 s means {growth_mean:+.1f} %")
        later = [r for r in self.rests if r[0] >= 120]
        if not later:
            print("no rest point after 2 minutes")
            return 1
        rest_mark, rest_end = later[0], self.rests[-1]
        for what, r in (("2 min", rest_mark), ("end", rest_end)):
            print(f"rest point at {what}: {r[1] / 1024:.1f} MB ({r[0]:.0f} s, round {r[2]}, after {r[3]})")
        rest_growth = 100.0 * (rest_end[1] - rest_mark[1]) / rest_mark[1]
        print(f"resident at start {start[1] / 1024:.1f} MB")
        print(f"resident at 2 min {rest_mark[1] / 1024:.1f} MB")
        print(f"resident at end   {rest_end[1] / 1024:.1f} MB")
        print(f"growth after 2 min: {rest_growth:+.1f} % (rest points); limit 5 %")
        print("scenes reached: " + ", ".join(f"{k} {v}" for k, v in sorted(self.reached.items())))
        if self.missed:
            print("scenes missed:  " + ", ".join(f"{k} {v}" for k, v in sorted(self.missed.items())))
        print(f"rounds {self.round}; samples in {self.out}/rss.csv, rest points in {self.out}/rests.csv, "
              f"mappings at each close in {self.out}/smaps, shots in {self.out}/shots")
        with open(os.path.join(self.out, "rests.csv"), "w") as csv:
            csv.write("seconds,rss_kb,round,after\n")
            csv.writelines(f"{t:.1f},{rss},{n},{name}\n" for t, rss, n, name in self.rests)
        return 0 if rest_growth < 5.0 else 1


def main():
    here = os.path.dirname(os.path.abspath(__file__))
    parser = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument("--bin", default=os.path.join(here, "..", "..", "build", "default", "app", "purrwick"))
    parser.add_argument("--minutes", type=float, default=10.0)
    parser.add_argument("--out", default=None, help="logs, samples and shots (default: a new temporary folder)")
    parser.add_argument("--display", default=None, help="an X display to use instead of a new Xvfb")
    parser.add_argument("--wrap", default="", help="a command to run the game under, e.g. 'heaptrack -o OUT/heap'")
    args = parser.parse_args()
    out = args.out or tempfile.mkdtemp(prefix="purrwick-soak-")
    os.makedirs(out, exist_ok=True)
    xvfb = None
    display = args.display
    if not display:
        display, xvfb = start_display()
    data = tempfile.mkdtemp(prefix="data-", dir=out)
    game = Game(os.path.abspath(args.bin), "ipad", data, display, os.path.join(out, "game.log"),
                os.path.join(out, "shots"), shlex.split(args.wrap))
    print(f"soak of {args.bin} for {args.minutes} min on {display}, pid {game.pid}; output in {out}", flush=True)
    try:
        code = Soak(game, args.minutes * 60, out).run()
    finally:
        game.quit()
        if xvfb:
            xvfb.terminate()
            xvfb.wait()
    sys.exit(code)


if __name__ == "__main__":
    main()
