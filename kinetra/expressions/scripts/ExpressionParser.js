// The expression corrector: parses an expression of the tool with esprima and rewrites it for this engine.
// correct(text, mode) gives {toDefine, proxyExpression, callExpression}:
// - toDefine: the tool's attributes that the text reads as free names (and those that the runtime's
//   functions read for it), bound as globals before the text runs;
// - proxyExpression: the text with the tool's vector arithmetic (+, -, *, / and unary minus on arrays) made
//   into calls of the runtime;
// - callExpression: the same, and member access on the tool's objects made into chains of calls;
// - proxyFunction, callFunction: for a text that is one expression, a function that returns it (compiled
//   once and called on every frame instead of running the text again).
// Correcting a corrected text gives it back unchanged.
var expressionCorrector = (function () {
    var ATTRIBUTES = ['value', 'time', 'index', 'velocity', 'speed', 'numKeys', 'inPoint', 'outPoint', 'width',
        'height', 'name', 'position', 'rotation', 'scale', 'anchorPoint', 'opacity', 'hasParent', 'parent',
        'duration', 'frameDuration', 'pixelAspect', 'numLayers', 'propertyIndex', 'active', 'enabled',
        'orientation', 'rotationX', 'rotationY'];
    // Runtime functions that read attributes on the caller's behalf.
    var IMPLIED = {wiggle: ['value', 'time'], random: ['time'], gaussRandom: ['time'], timeToFrames: ['time']};
    var OPERATORS = {'+': '$ktAdd', '-': '$ktSub', '*': '$ktMul', '/': '$ktDiv'};
    var BRIDGE_ROOTS = ['thisComp', 'thisLayer', 'thisProperty', 'transform', 'content', 'effect', 'comp', 'layer',
        'key', 'parent'];

    function isNode(x) { return x !== null && typeof x === 'object' && typeof x.type === 'string'; }

    function children(node) {
        var list = [];
        for (var k in node) {
            if (k === 'range' || k === 'loc' || k === 'type') continue;
            var v = node[k];
            if (isNode(v)) list.push(v);
            else if (Array.isArray(v)) for (var i = 0; i < v.length; i++) if (isNode(v[i])) list.push(v[i]);
        }
        list.sort(function (a, b) { return a.range[0] - b.range[0] || a.range[1] - b.range[1]; });
        // A shorthand property holds one node twice.
        return list.filter(function (n, i) {
            return i === 0 || n.range[0] !== list[i - 1].range[0] || n.range[1] !== list[i - 1].range[1];
        });
    }

    // Names the text declares anywhere, and names it reads as free identifiers.
    function collectNames(root) {
        var declared = {}, read = {};
        function declarePattern(p) {
            if (!p) return;
            if (p.type === 'Identifier') declared[p.name] = true;
            else if (p.type === 'ArrayPattern') p.elements.forEach(declarePattern);
            else if (p.type === 'ObjectPattern') p.properties.forEach(function (q) { declarePattern(q.value || q.argument); });
            else if (p.type === 'AssignmentPattern') declarePattern(p.left);
            else if (p.type === 'RestElement') declarePattern(p.argument);
        }
        function walk(node, parent, field) {
            switch (node.type) {
                case 'VariableDeclarator': declarePattern(node.id); break;
                case 'FunctionDeclaration': case 'FunctionExpression': case 'ArrowFunctionExpression':
                    if (node.id) declared[node.id.name] = true;
                    node.params.forEach(declarePattern);
                    break;
                case 'CatchClause': declarePattern(node.param); break;
                case 'CallExpression':
                    if (isMemberWiggle(node)) read.wiggle = true;
                    break;
                case 'Identifier':
                    var skip = parent && ((parent.type === 'MemberExpression' && field === 'property' && !parent.computed) ||
                        ((parent.type === 'Property' || parent.type === 'MethodDefinition') && field === 'key' && !parent.computed) ||
                        parent.type === 'LabeledStatement' || parent.type === 'BreakStatement' ||
                        parent.type === 'ContinueStatement');
                    if (!skip) read[node.name] = true;
                    break;
            }
            for (var k in node) {
                if (k === 'range' || k === 'loc' || k === 'type') continue;
                var v = node[k];
                if (isNode(v)) walk(v, node, k);
                else if (Array.isArray(v)) for (var i = 0; i < v.length; i++) if (isNode(v[i])) walk(v[i], node, k);
            }
        }
        walk(root, null, null);
        return {declared: declared, read: read};
    }

    function isLiteralNumber(n) { return n.type === 'Literal' && typeof n.value === 'number'; }
    function isLiteralString(n) { return n.type === 'Literal' && typeof n.value === 'string'; }
    function capitalized(s) { return s.charAt(0).toUpperCase() + s.slice(1); }

    function rootOf(node) {
        while (node.type === 'MemberExpression' || node.type === 'CallExpression')
            node = node.type === 'MemberExpression' ? node.object : node.callee;
        return node;
    }
    function onBridge(node, declared) {
        var root = rootOf(node);
        return root.type === 'Identifier' && BRIDGE_ROOTS.indexOf(root.name) >= 0 && !declared[root.name];
    }

    // x.wiggle(...): a property's member, or the same on the value an attribute hands out.
    function isMemberWiggle(node) {
        return node.type === 'CallExpression' && node.callee.type === 'MemberExpression' && !node.callee.computed &&
               node.callee.property.name === 'wiggle' &&
               !node.arguments.some(function (a) { return a.type === 'SpreadElement'; });
    }

    // The tool's engine takes an expression statement followed directly by else, as in
    // `if (n <= 0) 0 else 100`: a semicolon goes in before each such else.
    function parse(text) {
        for (var tries = 0; ; tries++) {
            try {
                return {text: text, program: esprima.parseScript(text, {range: true})};
            } catch (e) {
                var at = e.index;
                if (tries > 1000 || typeof at !== 'number' || !/^else(?![\w$])/.test(text.slice(at))) throw e;
                text = text.slice(0, at) + ';' + text.slice(at);
            }
        }
    }

    // The runtime's names cannot be declared (a declaration would shadow them for the code it scopes), nor can
    // `with` put an object's members in front of them.
    function checkReserved(names, root) {
        Object.keys(names.declared).forEach(function (name) {
            if (name.slice(0, 3) === '$kt') throw new SyntaxError('Reserved name: ' + name);
        });
        (function walk(node) {
            if (node.type === 'WithStatement') throw new SyntaxError('with is not available');
            if (node.type === 'ClassDeclaration' || node.type === 'ClassExpression')
                if (node.id && node.id.name.slice(0, 3) === '$kt') throw new SyntaxError('Reserved name: ' + node.id.name);
            children(node).forEach(walk);
        })(root);
    }

    function isCall(node, name) {
        return node && node.type === 'CallExpression' && node.callee.type === 'Identifier' && node.callee.name === name;
    }

    // What a for-in loop goes over is checked first: the engine may list every key of it and of its prototypes
    // in one call. `made` is the loop's object as the generator made it.
    function keyedLoop(node, parent, made) {
        if (parent && parent.type === 'ForInStatement' && parent.right === node && !isCall(node, '$ktKeyed'))
            return '$ktKeyed((' + made + '))';
        return made;
    }

    // Concatenations whose result is checked against the string bound: a template literal (not a tagged one),
    // and x += e on a member (on a plain variable it is x = $ktAdd(x, e), or $ktPlus in plain mode).
    function concatenation(node, parent, gen) {
        if (node.type === 'TemplateLiteral' && node.expressions.length > 0 &&
            !(parent && parent.type === 'TaggedTemplateExpression') && !isCall(parent, '$ktText'))
            return '$ktText(' + gen.splice(node) + ')';
        if (node.type === 'AssignmentExpression' && node.operator === '+=' && node.left.type === 'MemberExpression') {
            var target = node.left, right = gen(node.right, node);
            if (target.object.type === 'Super') {
                var member = gen.splice(target);
                return member + ' = $ktPlus(' + member + ', ' + right + ')';
            }
            var key = target.computed ? gen(target.property, target) : JSON.stringify(target.property.name);
            return '$ktPlusInto($ktAt(' + gen(target.object, target) + ', ' + key + '), ' + right + ')';
        }
        return undefined;
    }

    // The node's text with each child's text replaced by what gen makes of it.
    function splicer(source, gen) {
        return function (node) {
            var list = children(node), out = '', at = node.range[0];
            for (var i = 0; i < list.length; i++) {
                out += source.slice(at, list[i].range[0]) + gen(list[i], node);
                at = list[i].range[1];
            }
            return out + source.slice(at, node.range[1]);
        };
    }

    function generator(source, callMode, declared) {
        var splice = splicer(source, function (node, parent) { return gen(node, parent); });
        function gen(node, parent) { return keyedLoop(node, parent, made(node, parent)); }
        function made(node, parent) {
            var checked = concatenation(node, parent, gen);
            if (checked !== undefined) return checked;
            if (node.type === 'BinaryExpression' && OPERATORS[node.operator] &&
                !((isLiteralNumber(node.left) || isLiteralString(node.left)) &&
                  (isLiteralNumber(node.right) || isLiteralString(node.right))))
                return OPERATORS[node.operator] + '(' + gen(node.left, node) + ', ' + gen(node.right, node) + ')';
            if (node.type === 'UnaryExpression' && node.operator === '-' && !isLiteralNumber(node.argument))
                return '$ktNeg(' + gen(node.argument, node) + ')';
            if (node.type === 'AssignmentExpression' && node.left.type === 'Identifier' &&
                OPERATORS[node.operator.charAt(0)] && node.operator.length === 2)
                return node.left.name + ' = ' + OPERATORS[node.operator.charAt(0)] + '(' + node.left.name + ', ' +
                       gen(node.right, node) + ')';
            if (isMemberWiggle(node)) {
                var args = node.arguments.map(function (a) { return ', ' + gen(a, node); }).join('');
                return '$ktWiggleOf(' + gen(node.callee.object, null) + args + ')';
            }
            if (callMode && node.type === 'MemberExpression' && onBridge(node, declared)) {
                var wantValue = !(parent && ((parent.type === 'CallExpression' && parent.callee === node) ||
                                             (parent.type === 'MemberExpression' && parent.object === node)));
                var object = gen(node.object, node);
                if (node.computed) return object + '(' + gen(node.property, node) + ', true)';
                var member = JSON.stringify(capitalized(node.property.name));
                return object + '(' + member + (wantValue ? ', true)' : ')');
            }
            return splice(node);
        }
        gen.splice = splice;
        return gen;
    }

    // Plain JavaScript with only its concatenations checked: + as $ktPlus, x += e, template literals.
    function plainGenerator(source) {
        var splice = splicer(source, function (node, parent) { return gen(node, parent); });
        function gen(node, parent) { return keyedLoop(node, parent, made(node, parent)); }
        function made(node, parent) {
            var checked = concatenation(node, parent, gen);
            if (checked !== undefined) return checked;
            if (node.type === 'BinaryExpression' && node.operator === '+' &&
                !(node.left.type === 'Literal' && node.right.type === 'Literal'))
                return '$ktPlus(' + gen(node.left, node) + ', ' + gen(node.right, node) + ')';
            if (node.type === 'AssignmentExpression' && node.operator === '+=' && node.left.type === 'Identifier')
                return node.left.name + ' = $ktPlus(' + node.left.name + ', ' + gen(node.right, node) + ')';
            return splice(node);
        }
        gen.splice = splice;
        return gen;
    }

    // A corrected text past the string bound is refused: correcting can make a text several times longer.
    function bounded(text) {
        if (text.length > $ktMostCharacters) $ktTooLong();
        return text;
    }

    // Source handed to the constructors that compile code at run time (Function and its async and generator
    // kin), as they put it together: `(kind anonymous(parameters\n) {\nbody\n})`. Gives [parameters, body]
    // with their concatenations checked; what does not parse as that one function is refused, so that nothing
    // reaches the engine unchecked.
    function filterSource(parameters, body, kind) {
        parameters = String(parameters);
        body = String(body);
        var head = '(' + kind + ' anonymous(';
        var text = head + parameters + '\n) {\n' + body + '\n})';
        var program;
        try {
            program = esprima.parseScript(text, {range: true});
        } catch (e) {
            throw new SyntaxError(e.description || 'Not a function body');
        }
        var statement = program.body.length === 1 ? program.body[0] : null;
        var fn = statement && statement.type === 'ExpressionStatement' ? statement.expression : null;
        var paramsAt = head.length, paramsEnd = paramsAt + parameters.length;
        var bodyAt = paramsEnd + 5, bodyEnd = bodyAt + body.length;
        if (!fn || fn.type !== 'FunctionExpression' || fn.body.range[0] !== paramsEnd + 3 ||
            fn.body.range[1] !== bodyEnd + 2 || fn.params.some(function (p) {
                return p.range[0] < paramsAt || p.range[1] > paramsEnd;
            }))
            throw new SyntaxError('Not a function body');
        checkReserved(collectNames(fn), fn);
        var gen = plainGenerator(text);
        var part = function (at, end, list) {
            return bounded(gen.splice({type: 'Part', range: [at, end], list: list}));
        };
        return [part(paramsAt, paramsEnd, fn.params), part(bodyAt, bodyEnd, fn.body.body)];
    }

    function correct(text, mode) {
        var parsed = parse(String(text));
        text = parsed.text;
        var program = parsed.program;
        var names = collectNames(program);
        checkReserved(names, program);
        var toDefine = [];
        var want = function (name) {
            if (!names.declared[name] && toDefine.indexOf(name) < 0) toDefine.push(name);
        };
        ATTRIBUTES.forEach(function (name) { if (names.read[name]) want(name); });
        Object.keys(IMPLIED).forEach(function (fn) {
            if (names.read[fn] && !names.declared[fn]) IMPLIED[fn].forEach(want);
        });
        var result = {
            toDefine: toDefine,
            proxyExpression: bounded(generator(text, false, names.declared)(program, null)),
            callExpression: bounded(generator(text, true, names.declared)(program, null))
        };
        var body = program.body;
        if (body.length === 1 && body[0].type === 'ExpressionStatement') {
            var expression = body[0].expression;
            result.proxyFunction = bounded('(function () { return (' + generator(text, false, names.declared)(expression, null) + '\n); })');
            result.callFunction = bounded('(function () { return (' + generator(text, true, names.declared)(expression, null) + '\n); })');
        }
        return result;
    }

    return {correct: correct, filterSource: filterSource};
})();
