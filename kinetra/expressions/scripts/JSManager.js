// Runtime of expressions: vector arithmetic, interpolation helpers, conversions, seeded random numbers
// and wiggle. The native side binds the tool's other functions after this script runs.
var window = this;

// A property proxy stands for its value wherever a number or an array is expected.
function $ktValue(x) {
    if (x !== null && (typeof x === 'object' || typeof x === 'function') && !Array.isArray(x)) {
        var v = x.value;
        return v === undefined ? x : v;
    }
    return x;
}

// Arithmetic of the tool: arrays combine element by element (the shorter one padded with 0); a number
// meets an array's first element in sums and differences and every element in products and quotients.
function $ktCombine(a, b, op, additive) {
    a = $ktValue(a);
    b = $ktValue(b);
    var aa = Array.isArray(a), ba = Array.isArray(b);
    if (!aa && !ba) return op(a, b);
    if (aa && ba) {
        var n = Math.max(a.length, b.length), r = new Array(n);
        for (var i = 0; i < n; i++) r[i] = op(i < a.length ? a[i] : 0, i < b.length ? b[i] : 0);
        return r;
    }
    var arr = aa ? a : b, num = aa ? b : a;
    if (typeof num === 'string') return op(a, b);
    var out = arr.slice();
    for (var k = 0; k < out.length; k++) {
        if (additive && k > 0) break;
        out[k] = aa ? op(out[k], num) : op(num, out[k]);
    }
    return out;
}
// Strings that scripts build by concatenation stop at $ktMostCharacters (the host seals it at set-up): each
// result is checked right after it is made, when a rope's length is known and nothing has been laid out yet.
var $ktMostCharacters = Infinity;
function $ktTooLong() { throw new RangeError('Too large: a string past ' + $ktMostCharacters + ' characters'); }
function $ktPlus(x, y) {
    var r = x + y;
    if (typeof r === 'string' && r.length > $ktMostCharacters) $ktTooLong();
    return r;
}
// What a template literal gives.
function $ktText(s) {
    if (s.length > $ktMostCharacters) $ktTooLong();
    return s;
}
// What a for-in loop goes over, checked by the host's size bound when there is one (it replaces this at set-up).
var $ktKeyed = function (x) { return x; };
// o[k] += x for a member target: $ktPlusInto($ktAt(o, k), x) reads the object, the key and the member once and
// before x, as the operator does.
function $ktAt(o, k) {
    if (typeof k !== 'string' && typeof k !== 'symbol') k = String(k);
    return {o: o, k: k, v: o[k]};
}
function $ktPlusInto(at, x) { return at.o[at.k] = $ktPlus(at.v, x); }
function $ktAdd(a, b) {
    if (typeof a === 'number' && typeof b === 'number') return a + b;
    return $ktCombine(a, b, $ktPlus, true);
}
function $ktSub(a, b) { return $ktCombine(a, b, function (x, y) { return x - y; }, true); }
function $ktMul(a, b) { return $ktCombine(a, b, function (x, y) { return x * y; }, false); }
function $ktDiv(a, b) { return $ktCombine(a, b, function (x, y) { return x / y; }, false); }
function $ktNeg(a) {
    a = $ktValue(a);
    return Array.isArray(a) ? a.map(function (x) { return -x; }) : -a;
}

function add(a, b) { return $ktAdd(a, b); }
function sub(a, b) { return $ktSub(a, b); }
function mul(a, b) { return $ktMul(a, b); }
function div(a, b) { return $ktDiv(a, b); }

function clamp(value, limit1, limit2) {
    value = $ktValue(value);
    var lo = Math.min(limit1, limit2), hi = Math.max(limit1, limit2);
    var one = function (x) { return Math.min(Math.max(x, lo), hi); };
    return Array.isArray(value) ? value.map(one) : one(value);
}
function dot(a, b) {
    a = $ktValue(a); b = $ktValue(b);
    var s = 0;
    for (var i = 0; i < Math.min(a.length, b.length); i++) s += a[i] * b[i];
    return s;
}
function cross(a, b) {
    a = $ktValue(a); b = $ktValue(b);
    var z = function (v, i) { return i < v.length ? v[i] : 0; };
    return [z(a, 1) * z(b, 2) - z(a, 2) * z(b, 1), z(a, 2) * z(b, 0) - z(a, 0) * z(b, 2),
            z(a, 0) * z(b, 1) - z(a, 1) * z(b, 0)];
}
function length(a, b) {
    a = $ktValue(a);
    if (b !== undefined) a = $ktSub(a, b);
    if (!Array.isArray(a)) return Math.abs(a);
    var s = 0;
    for (var i = 0; i < a.length; i++) s += a[i] * a[i];
    return Math.sqrt(s);
}
function normalize(a) {
    a = $ktValue(a);
    var l = length(a);
    return l === 0 ? a : $ktDiv(a, l);
}
function degreesToRadians(d) { return d * Math.PI / 180; }
function radiansToDegrees(r) { return r * 180 / Math.PI; }
function $ktFrameRate() {
    var d = thisComp.frameDuration;
    return d > 0 ? 1 / d : 30;
}
function timeToFrames(t, fps) {
    if (t === undefined) t = time;
    if (fps === undefined) fps = $ktFrameRate();
    return Math.floor(t * fps);
}
function framesToTime(frames, fps) {
    if (fps === undefined) fps = $ktFrameRate();
    return frames / fps;
}

// Random numbers: one sequence per property, from the seed bound before each run; unless seedRandom asks
// for timeless numbers the sequence also moves with the frame.
function $ktNextRandom() {
    var s = this['KTRandom.seed'] | 0;
    if (this['KTRandom.useTime'] && this['KTRandom.timeMixed'] !== s) {
        s = (s + Math.round((typeof time === 'number' ? time : 0) * 1000) * 2654435761) | 0;
    }
    s = (s + 0x6D2B79F5) | 0;
    var t = Math.imul(s ^ (s >>> 15), 1 | s);
    t = (t + Math.imul(t ^ (t >>> 7), 61 | t)) ^ t;
    this['KTRandom.seed'] = s;
    this['KTRandom.timeMixed'] = s;
    return ((t ^ (t >>> 14)) >>> 0) / 4294967296;
}
function seedRandom(offset, timeless) {
    this['KTRandom.seed'] = (this['KTRandom.baseSeed'] + Math.imul(offset | 0, 7919)) | 0;
    this['KTRandom.noiseSeed'] = this['KTRandom.seed'];
    this['KTRandom.useTime'] = !timeless;
    this['KTRandom.timeMixed'] = undefined;
}
function $ktRange(min, max, r) {
    min = $ktValue(min); max = $ktValue(max);
    if (Array.isArray(min) || Array.isArray(max)) {
        var a = Array.isArray(min) ? min : [min], b = Array.isArray(max) ? max : [max];
        var n = Math.max(a.length, b.length), out = new Array(n);
        for (var i = 0; i < n; i++) {
            var lo = i < a.length ? a[i] : 0, hi = i < b.length ? b[i] : 0;
            out[i] = $ktPlus(lo, (hi - lo) * (i === 0 ? r : $ktNextRandom()));
        }
        return out;
    }
    return $ktPlus(min, (max - min) * r);
}
function random(a, b) {
    var r = $ktNextRandom();
    if (a === undefined) return r;
    if (b === undefined) return $ktRange(Array.isArray($ktValue(a)) ? $ktMul(a, 0) : 0, a, r);
    return $ktRange(a, b, r);
}
function gaussRandom(a, b) {
    var u = Math.max($ktNextRandom(), 1e-12), v = $ktNextRandom();
    var g = Math.sqrt(-2 * Math.log(u)) * Math.cos(2 * Math.PI * v);
    var r = Math.min(Math.max(0.5 + g / 6, 0), 1);
    if (a === undefined) return r;
    if (b === undefined) return $ktRange(Array.isArray($ktValue(a)) ? $ktMul(a, 0) : 0, a, r);
    return $ktRange(a, b, r);
}

// Smooth noise in -1..1 along t for one dimension, fixed by the base seed.
function $ktLattice(seed, i) {
    var h = Math.imul(seed ^ Math.imul(i, 0x27d4eb2d), 0x165667b1);
    h = Math.imul(h ^ (h >>> 15), 0x85ebca6b);
    h ^= h >>> 13;
    return ((h >>> 0) / 4294967296) * 2 - 1;
}
function $ktNoise1(seed, t) {
    var i = Math.floor(t), f = t - i, s = f * f * (3 - 2 * f);
    var a = $ktLattice(seed, i), b = $ktLattice(seed, i + 1);
    return a + (b - a) * s;
}
// The value plus smooth noise of at most amp in each component; the noise follows the seed that
// seedRandom chose (the property's own unless it chose one).
function $ktWiggle(base, freq, amp, octaves, ampMult, t) {
    if (octaves === undefined) octaves = 1;
    if (ampMult === undefined) ampMult = 0.5;
    if (t === undefined) t = time;
    base = $ktValue(base);
    var seed = this['KTRandom.noiseSeed'] | 0;
    var one = function (dim) {
        var sum = 0, a = 1, f = freq, norm = 0;
        for (var o = 0; o < Math.max(1, Math.floor(octaves)); o++) {
            sum += a * $ktNoise1((seed + Math.imul(dim + 1, 1013) + o * 7) | 0, t * f);
            norm += a;
            a *= ampMult;
            f *= 2;
        }
        return amp * sum / norm;
    };
    if (Array.isArray(base)) return base.map(function (x, i) { return $ktPlus(x, one(i)); });
    return $ktPlus(base, one(0));
}
function wiggle(freq, amp, octaves, ampMult, t) { return $ktWiggle(value, freq, amp, octaves, ampMult, t); }
// x.wiggle(...) on a property, or on the value that an attribute hands out.
function $ktWiggleOf(target, freq, amp, octaves, ampMult, t) {
    if (target !== null && (typeof target === 'object' || typeof target === 'function') && !Array.isArray(target)) {
        var own = target.wiggle;
        if (typeof own === 'function') return own(freq, amp, octaves, ampMult, t);
    }
    return $ktWiggle(target, freq, amp, octaves, ampMult, t);
}
