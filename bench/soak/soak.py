#!/usr/bin/env python3
"""Memory soak: plays the game in a real window under Xvfb for a stretch of wall time and reports the resident
memory of the game's process at the start, at 2 minutes and at the end.

Round after round it plays the bedroom's toys (a tap every 3.6 s), opens every game the bedroom opens and plays
it for a while (painting, close-up and the pounce game its toy mouse opens, cat in the box, hide and seek, bed
bounce, animal mix, feeding, bedtime), goes down to the hallway (its toys, the photo album, the parental gate)
and climbs back. A screenshot of each scene as it is reached is kept in OUT/shots, so a run can be checked by
eye; a scene whose window still looks as it did before the tap counts as missed. Memory is sampled every 5 s into OUT/rss.csv.

The clock starts once the launch job has finished and the hallway shows. The run passes when memory grows by
less than 5 % from the 2-minute mark to the end. --wrap runs the game under a tool (heaptrack, say); the game's
process is then found by its window.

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
CLOSEUP_MOUSE = (112, 692)
POUNCE_MOUSE = (842, 676)


class Soak:
    def __init__(self, game, seconds, out):
        self.g = game
        self.seconds = seconds
        self.out = out
        self.rng = random.Random(31)
        self.samples = []
        self.reached = {}
        self.missed = {}
        self.round = 0
        self.t0 = None
        self.stop = threading.Event()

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
            self.g.tap(*self.jitter(*self.rng.choice(points)))
            self.sleep(period)

    def circle(self, cx, cy, r, turns=2, n=40):
        import math
        pts = [(cx + r * math.cos(2 * math.pi * turns * i / n), cy + r * math.sin(2 * math.pi * turns * i / n))
               for i in range(n + 1)]
        self.g.drag(pts, 0.012)

    def scene(self, name, entry, wait, play, exit_at):
        """Opens a scene, plays it, closes it and waits until the scene's picture has gone."""
        if self.over():
            return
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
                self.sleep(3)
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
        self.scene("pounce", CLOSEUP_MOUSE, 8, self.play_pounce, (955, 56))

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
        self.scene("photo", (260, 80), 5, self.play_photo, (45, 60))
        self.scene("gate", (945, 210), 3, lambda: self.sleep(2), (774, 160))

    def one_round(self):
        self.round += 1
        print(f"round {self.round} at {self.elapsed():.0f}s, {self.g.rss_kb() / 1024:.0f} MB", flush=True)
        # A few toys (the room's balloon animations start the script engine), then the scenes that draw with GL:
        # the first round then makes these one-time starts before the 2-minute mark, so growth after it is what
        # playing keeps.
        self.bedroom_toys(4)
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
        self.stop.set()
        sampler.join()
        if not self.g.alive():
            print(f"the game died at {self.elapsed():.0f}s with {self.g.proc.returncode}", flush=True)
            return 2
        return self.report()

    def report(self):
        start, mark, end = self.samples[0], self.rss_at(120), self.samples[-1]
        print(f"resident at start {start[1] / 1024:.1f} MB ({start[0]:.0f} s)")
        print(f"resident at 2 min {mark[1] / 1024:.1f} MB ({mark[0]:.0f} s)")
        print(f"resident at end   {end[1] / 1024:.1f} MB ({end[0]:.0f} s)")
        mark_mean = self.mean_rss(105, 135)
        end_mean = self.mean_rss(end[0] - 30, end[0])
        print(f"means over 30 s: {mark_mean / 1024:.1f} MB at 2 min, {end_mean / 1024:.1f} MB at the end")
        growth = 100.0 * (end[1] - mark[1]) / mark[1]
        growth_mean = 100.0 * (end_mean - mark_mean) / mark_mean
        print(f"growth after 2 min: {growth:+.1f} % (samples), {growth_mean:+.1f} % (30 s means); limit 5 %")
        print("scenes reached: " + ", ".join(f"{k} {v}" for k, v in sorted(self.reached.items())))
        if self.missed:
            print("scenes missed:  " + ", ".join(f"{k} {v}" for k, v in sorted(self.missed.items())))
        print(f"rounds {self.round}; samples in {self.out}/rss.csv, shots in {self.out}/shots")
        return 0 if max(growth, growth_mean) < 5.0 else 1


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
