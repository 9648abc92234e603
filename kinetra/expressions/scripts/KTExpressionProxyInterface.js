// Proxies of the tool's objects. A proxy stands for a layer, a property group, a property or a keyframe
// and resolves each member through the native finders set on KTInterface; its member "value" is its value.
// Proxies can be called: effect("Wobble")("Amount") looks the member up like a member access.
var KTInterface = (function () {
    var I = {parentReference: undefined};
    var proxies = new WeakSet();

    function isIndex(key) { return /^(0|[1-9][0-9]*)$/.test(key); }

    // Members that are functions get the proxy's reference as their third argument.
    function bound(result, ref) {
        if (typeof result === 'function' && !proxies.has(result))
            return function (a, b) { return result(a, b, ref()); };
        return result;
    }

    function primitive(value, hint) {
        if (Array.isArray(value)) return hint === 'number' ? NaN : String(value);
        if (value !== null && typeof value === 'object') return String(value);
        return value;
    }

    function make(ref, find, call) {
        var target = function () {};
        var proxy = new Proxy(target, {
            get: function (t, key) {
                if (typeof key === 'symbol') {
                    if (key === Symbol.toPrimitive)
                        return function (hint) { return primitive(I.getValue(ref()), hint); };
                    return undefined;
                }
                if (key === 'value') return I.getValue(ref());
                if (key === 'valueOf') return function () { return I.getValue(ref()); };
                if (key === 'toString') return function () { return String(I.getValue(ref())); };
                if (isIndex(key)) return I.findMemberAtNumer(Number(key), undefined, ref());
                var found = bound(find(key), ref);
                if (found === undefined && key === 'wiggle')
                    return function (freq, amp, octaves, ampMult, t) {
                        return $ktWiggle(I.getValue(ref()), freq, amp, octaves, ampMult, t);
                    };
                return found;
            },
            apply: function (t, self, args) { return call(args[0], args[1]); }
        });
        proxies.add(proxy);
        return proxy;
    }

    function referenceFor(name) {
        if (name === undefined) {
            var held = I.parentReference;
            return function () { return held; };
        }
        return function () { return I.getBaseCaller(name); };
    }

    I.createPropertyProxy = function (name) {
        var ref = referenceFor(name);
        var find = function (key) { return I.findProperty(key, undefined, ref()); };
        return make(ref, find, function (a, b) { return I.findProperty(a, b, ref()); });
    };
    I.createThisLayerProxy = function (name) {
        var ref = referenceFor(name);
        var find = function (key) { return I.findThisLayer(key); };
        return make(ref, find, function (a, b) { return I.findThisLayer(a, b); });
    };
    I.createKeyProxy = function () {
        var ref = referenceFor(undefined);
        var find = function (key) { return I.findKey(key, undefined, ref()); };
        return make(ref, find, function (a) { return I.findKey(a, undefined, ref()); });
    };
    return I;
})();
