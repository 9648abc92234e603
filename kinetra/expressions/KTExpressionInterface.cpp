#include "kinetra/expressions/KTExpressionInterface.h"

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstdint>
#include <limits>
#include <utility>

#include "kinetra/expressions/KTExpressionReference.h"
#include "kinetra/expressions/KTExpressionResult.h"
#include "kinetra/expressions/KTExpressionScripts.h"
#include "kinetra/expressions/KTExpressionSetters.h"
#include "kinetra/expressions/KTExpressionWorkerClient.h"
#include "kinetra/model/KNLayerInformation.h"
#include "kinetra/model/KNProperty.h"
#include "kinetra/model/KNValueTransformer.h"
#include "kinetra/render/KTAnimation.h"
#include "platform/foundation/Log.h"
#include "platform/foundation/ProcessMemory.h"
#include "platform/script/ScriptMemoryBound.h"
#include "platform/script/ScriptSizeBound.h"

namespace {

std::shared_ptr<KTExpressionInterface>& slot() {
    static std::shared_ptr<KTExpressionInterface> current;
    return current;
}

double& limitSetting() {
    static double seconds = 0.1;
    return seconds;
}

double& preparationSetting() {
    static double seconds = 1.0;
    return seconds;
}

double& budgetSetting() {
    static double seconds = 0.5;
    return seconds;
}

double& memorySetting() {
    static double bytes = 256.0 * 1024 * 1024;
    return bytes;
}

double& callSizeSetting() {
    static double elements = 1 << 20;
    return elements;
}

// A setting that is not positive sets no limit.
double orNone(double seconds) { return seconds > 0 ? seconds : std::numeric_limits<double>::infinity(); }

// Sets the group's limit only when it changes: most evaluations run under the one before.
void limitGroup(platform::ScriptGroup& group, double seconds) {
    const std::optional<double> wanted = std::isfinite(seconds) ? std::optional<double>(seconds) : std::nullopt;
    if (group.executionTimeLimit() == wanted) return;
    if (wanted)
        group.setExecutionTimeLimit(*wanted);
    else
        group.clearExecutionTimeLimit();
}

// Whether the running stop has been charged to an expression (the innermost one that saw it).
bool stopCharged = false;

// Longest list of names taken over from the corrector.
constexpr unsigned kMaxElements = 1 << 16;

std::vector<std::string> stringsOf(const platform::ScriptValue& array) {
    std::vector<std::string> names;
    if (!array.isArray()) return names;
    const double count = array.property("length").toNumber();
    for (unsigned i = 0; i < count && i < kMaxElements; ++i) names.push_back(array.at(i).toString());
    return names;
}

}  // namespace

// Puts the current interface, property, layer and expression in place for one evaluation and puts back,
// on every way out, what it found; a nested evaluation's outer expression gets its globals back.
class KTExpressionInterface::EvaluationScope {
public:
    EvaluationScope(KTExpressionInterface& interface, std::shared_ptr<KTExpression> expression, KNProperty* property,
                    KNLayerInformation* layer)
        : interface_(interface),
          savedInterface_(slot()),
          savedProperty_(interface.currentProperty_),
          savedLayer_(interface.currentLayer_),
          savedExpression_(interface.currentExpression_) {
        slot() = interface.shared_from_this();
        interface.currentExpression_ = std::move(expression);
        interface.currentProperty_ = property;
        interface.currentLayer_ = layer;
    }
    ~EvaluationScope() {
        slot() = std::move(savedInterface_);
        interface_.currentProperty_ = savedProperty_;
        interface_.currentLayer_ = savedLayer_;
        interface_.currentExpression_ = std::move(savedExpression_);
        if (interface_.currentExpression_ && !interface_.context_->group().stopped())
            interface_.bindCurrentValuesForExpression(interface_.currentExpression_.get());
    }
    EvaluationScope(const EvaluationScope&) = delete;
    EvaluationScope& operator=(const EvaluationScope&) = delete;

private:
    KTExpressionInterface& interface_;
    std::shared_ptr<KTExpressionInterface> savedInterface_;
    KNProperty* savedProperty_;
    KNLayerInformation* savedLayer_;
    std::shared_ptr<KTExpression> savedExpression_;
};

std::shared_ptr<KTExpressionInterface> KTExpressionInterface::interfaceForAnimation(
    const std::shared_ptr<KTAnimation>& animation) {
    return initWithAnimation(animation, true);
}

std::shared_ptr<KTExpressionInterface> KTExpressionInterface::interfaceForAnimationWithCallExpressions(
    const std::shared_ptr<KTAnimation>& animation) {
    return initWithAnimation(animation, false);
}

std::shared_ptr<KTExpressionInterface> KTExpressionInterface::initWithAnimation(
    const std::shared_ptr<KTAnimation>& animation, bool useProxiesIfPossible) {
    std::shared_ptr<KTExpressionInterface> self(new KTExpressionInterface());
    self->animation_ = animation;
    self->useProxies_ = useProxiesIfPossible;
    // Expressions that run in a worker need no machine here (it would cost each animation tens of milliseconds
    // and megabytes).
    self->worker_ = KTExpressionWorkerClient::forAnimation(animation.get());
    if (self->worker_) return self;
    // A machine of its own: what the scripts hold goes with the animation. Set-up runs our own scripts
    // without a limit; each evaluation sets the one it runs under.
    self->context_ = platform::ScriptContext::create();
    self->memoryBound_ = memorySetting();
    if (self->memoryBound_ > 0)
        self->evalCache_.setBound(static_cast<std::size_t>(std::min(kMostEvalCacheBytes, self->memoryBound_ / 8)));
    // Set-up is one entry: no deadline, and nothing it runs is left for later.
    self->context_->run([&] {
        // Errors are dropped where they happen: every failing evaluation simply gives no value.
        self->useProxies_ =
            useProxiesIfPossible && self->context_->evaluate("typeof Proxy !== 'undefined'").toBool();
        self->bindJSFunctions();
        self->bindNativeFunctions();
        KTExpressionSetters::bindStandardFunctionsToContext(*self->context_, *self);
        if (self->memoryBound_ > 0) platform::ScriptMemoryBound::install(*self->context_, self->memoryBound_);
        if (callSizeSetting() > 0) {
            // Code compiled at run time goes through the corrector too: its concatenations are checked.
            platform::ScriptSizeBound::Options bound;
            bound.elements = callSizeSetting();
            bound.sourceFilter = self->makeSourceFilter();
            const platform::ScriptValue keyed = platform::ScriptSizeBound::install(*self->context_, bound);
            self->context_->globalObject().setProperty("$ktKeyed", keyed);
        }
        self->sealRuntime();
    });
    // Natives are handed no longer strings than built-ins are.
    if (callSizeSetting() > 0) self->context_->setConversionBound(static_cast<std::size_t>(callSizeSetting()));
    // What set-up made is ours: the first look at the heap waits for the scripts' own collections or growth.
    self->collectionsAtCheck_ = self->context_->group().collections();
    self->residentAtCheck_ = static_cast<double>(platform::ProcessMemory::residentBytes());
    return self;
}

KTExpressionInterface::~KTExpressionInterface() = default;

const std::shared_ptr<KTExpressionInterface>& KTExpressionInterface::currentInterface() { return slot(); }

void KTExpressionInterface::setCurrentInterface(std::shared_ptr<KTExpressionInterface> interface) {
    slot() = std::move(interface);
}

double KTExpressionInterface::timeLimit() { return limitSetting(); }

void KTExpressionInterface::setTimeLimit(double seconds) { limitSetting() = seconds; }
double KTExpressionInterface::preparationTimeLimit() { return preparationSetting(); }
void KTExpressionInterface::setPreparationTimeLimit(double seconds) { preparationSetting() = seconds; }
double KTExpressionInterface::frameBudget() { return budgetSetting(); }
void KTExpressionInterface::setFrameBudget(double seconds) { budgetSetting() = seconds; }
double KTExpressionInterface::memoryBound() { return memorySetting(); }
void KTExpressionInterface::setMemoryBound(double bytes) { memorySetting() = bytes; }
double KTExpressionInterface::callSizeLimit() { return callSizeSetting(); }
void KTExpressionInterface::setCallSizeLimit(double elements) { callSizeSetting() = elements; }

void KTExpressionInterface::bindJSFunctions() {
    context_->evaluate("var console = { log: function () {} };");
    const char* names[] = {"JSManager", "esprima", "ExpressionParser", "KTExpressionProxyInterface"};
    for (const char* name : names) {
        if (!useProxies_ && std::string(name) == "KTExpressionProxyInterface") continue;
        std::optional<std::string> source = KTExpressionScripts::scriptNamed(name);
        if (!source) continue;
        context_->evaluate(*source, std::string(name) + ".js");
    }
    // The scripts see the corrector in their own context; the one that runs is a copy in a context of its own,
    // on the same machine: a script that replaces a built-in the parser or the corrector uses (Array.prototype.
    // filter, say) would otherwise have a later eval or Function text come through without its rewrites.
    correctorContext_ = platform::ScriptContext::create(context_->sharedGroup());
    correctorContext_->evaluate("var console = { log: function () {} };");
    for (const char* name : {"JSManager", "esprima", "ExpressionParser"}) {
        std::optional<std::string> source = KTExpressionScripts::scriptNamed(name);
        if (source) correctorContext_->evaluate(*source, std::string(name) + ".js");
    }
    // The parser checks each regular expression literal by making its pattern here (a million characters took
    // 0.9 s in that call, and its first match as long again): a literal longer than a pattern made from a string
    // may be in the scripts' own context does not parse.
    if (callSizeSetting() > 0)
        correctorContext_->evaluate("(function (most) { var made = RegExp; RegExp = function RegExp(p, flags) {"
                                    " if (typeof p === 'string' && p.length > most) throw new SyntaxError('Pattern too"
                                    " long'); return new made(p, flags); }; })")
            .call({correctorContext_->makeNumber(std::min(platform::ScriptSizeBound::kCostlyElements, callSizeSetting()))});
    const ScriptValue corrector = correctorContext_->globalObject().property("expressionCorrector");
    corrector_ = corrector.property("correct");
    filterSource_ = corrector.property("filterSource");
}

// The source filter of the constructors that compile source: the text goes to the corrector's own context and
// back as text, and what the corrector threw is thrown again as an error of the same kind.
platform::ScriptValue KTExpressionInterface::makeSourceFilter() {
    std::weak_ptr<KTExpressionInterface> weak = weak_from_this();
    ScriptValue filter = context_->makeFunction("filterSource", [weak](platform::ScriptCall& call) -> ScriptValue {
        platform::ScriptContext& running = *call.context;
        std::shared_ptr<KTExpressionInterface> self = weak.lock();
        if (!self || !self->filterSource_.isFunction()) {
            call.exception = "No corrector";
            return {};
        }
        platform::ScriptContext& own = *self->correctorContext_;
        std::string thrown;
        const ScriptValue result = self->filterSource_.call(
            {own.makeString(call.argument(0).toString()), own.makeString(call.argument(1).toString()),
             own.makeString(call.argument(2).toString())},
            &thrown);
        if (result.isEmpty() || !result.isArray()) {
            std::string kind = "Error", message = thrown;
            const std::size_t colon = thrown.find(": ");
            if (colon != std::string::npos) {
                kind = thrown.substr(0, colon);
                message = thrown.substr(colon + 2);
            }
            return running.makeArray({running.makeString(kind), running.makeString(message)});
        }
        return running.makeArray({running.makeString(""), running.makeString(result.at(0).toString()),
                                  running.makeString(result.at(1).toString())});
    });
    const ScriptValue wrap = context_->evaluate(R"JS((function (filter) {
        var kinds = {RangeError: RangeError, SyntaxError: SyntaxError, TypeError: TypeError};
        return function filterSource(parameters, body, kind) {
            var r = filter(parameters, body, kind);
            if (r[0] === '') return [r[1], r[2]];
            throw new (kinds[r[0]] || Error)(r[1]);
        };
    }))JS", "KTExpressionSourceFilter.js");
    return wrap.call({filter});
}

// The corrector's rewrites call the runtime's $kt functions by name: scripts can neither replace them nor the
// parser and corrector, and strings stop at the call size bound as they are concatenated.
// Weak collections go: the tool's expressions have no use for them, and the collector's work on weak entries
// grows far faster than they do (a chain of 20,000 keys, each entry's value the next one's key, made
// collections take seconds). Our own scripts took what they use of them before.
void KTExpressionInterface::sealRuntime() {
    const double most = callSizeSetting() > 0 ? callSizeSetting() : std::numeric_limits<double>::infinity();
    context_->globalObject().setProperty("$ktMostCharacters", context_->makeNumber(most));
    correctorContext_->globalObject().setProperty("$ktMostCharacters", correctorContext_->makeNumber(most));
    context_->evaluate(
        "(function (global) {"
        "  Object.getOwnPropertyNames(global).forEach(function (name) {"
        "    if (name.slice(0, 3) === '$kt' || name === 'esprima' || name === 'expressionCorrector')"
        "      Object.defineProperty(global, name, {writable: false, configurable: false});"
        "  });"
        "  Object.freeze(esprima); Object.freeze(expressionCorrector);"
        "  delete global.WeakMap; delete global.WeakSet; delete global.WeakRef; delete global.FinalizationRegistry;"
        "})(this);");
}

KTExpressionCorrection KTExpressionInterface::correct(const std::string& text, const std::string& mode) {
    KTExpressionCorrection correction;
    if (!correctorContext_) return correction;
    ScriptValue result =
        corrector_.call({correctorContext_->makeString(text), correctorContext_->makeString(mode)});
    if (result.isEmpty() || !result.isObject()) return correction;
    correction.valid = true;
    correction.toDefine = stringsOf(result.property("toDefine"));
    const ScriptValue proxy = result.property("proxyExpression");
    const ScriptValue call = result.property("callExpression");
    if (!proxy.isUndefined()) correction.proxyExpression = proxy.toString();
    if (!call.isUndefined()) correction.callExpression = call.toString();
    const ScriptValue proxyFunction = result.property("proxyFunction");
    const ScriptValue callFunction = result.property("callFunction");
    if (proxyFunction.isString()) correction.proxyFunction = proxyFunction.toString();
    if (callFunction.isString()) correction.callFunction = callFunction.toString();
    return correction;
}

void KTExpressionInterface::bindCurrentValuesForExpression(KTExpression* expression) {
    if (!expression) return;
    ScriptValue global = context_->globalObject();
    const auto define = [&](const std::string& name) {
        if (name.empty()) return;
        std::string attribute = name;
        attribute[0] = static_cast<char>(std::toupper(static_cast<unsigned char>(attribute[0])));
        ScriptValue value = KTExpressionSetters::getValueForArgument(attribute, currentLayer_, currentProperty_);
        global.setProperty(name, value.isEmpty() ? context_->makeUndefined() : value);
    };
    for (const std::string& name : expression->propertiesToDefine()) define(name);
    const KTExpressionCorrection& corrected = expression->correctedExpression(mode());
    for (const std::string& name : corrected.toDefine) {
        const auto& declared = expression->propertiesToDefine();
        if (std::find(declared.begin(), declared.end(), name) == declared.end()) define(name);
    }
    // Signed 32-bit sum, wrapping like the script's own integers.
    const std::uint32_t layerIndex = currentLayer_ ? static_cast<std::uint32_t>(currentLayer_->getIndex()) : 0u;
    const std::uint32_t propertyID = currentProperty_ ? static_cast<std::uint32_t>(currentProperty_->getIDInLayer()) : 0u;
    const auto seed = static_cast<std::int32_t>(layerIndex + propertyID);
    global.setProperty("KTRandom.seed", context_->makeNumber(seed));
    global.setProperty("KTRandom.baseSeed", context_->makeNumber(seed));
    global.setProperty("KTRandom.noiseSeed", context_->makeNumber(seed));
    global.setProperty("KTRandom.useTime", context_->makeBoolean(true));
}

bool KTExpressionInterface::takeTurnInSweep(std::uint64_t sweep) {
    if (sweep != frameSweep_) {
        frameSweep_ = sweep;
        frameSpent_ = 0;
        // A sweep whose first run took the whole budget goes on after that run, not with it again.
        sweepFirstTurn_ = budgetEndedAt_ ? *budgetEndedAt_ + (*budgetEndedAt_ == sweepFirstTurn_ ? 1 : 0) : 0;
        budgetEndedAt_.reset();
        sweepTurn_ = 0;
        sweepStartResident_ = static_cast<double>(platform::ProcessMemory::residentBytes());
    }
    return sweepTurn_++ >= sweepFirstTurn_;
}

platform::ScriptValue KTExpressionInterface::evaluateExpression(KTExpression& expression, KNProperty* property,
                                                                KNLayerInformation* layer) {
    ScriptValue result;
    const bool ran = evaluate(expression, property, layer, [&result](const ScriptValue& value) {
        result = value;
        return true;
    });
    return ran ? result : ScriptValue();
}

bool KTExpressionInterface::evaluate(KTExpression& expression, KNProperty* property, KNLayerInformation* layer,
                                     const std::function<bool(const ScriptValue&)>& take) {
    if (switchedOff_) return false;
    platform::ScriptGroup& group = context_->group();
    const bool outermost = group.depth() == 0;
    using ThreadTime = platform::ScriptGroup::ThreadTime;
    ThreadTime started;
    double own = 0, ranUnder = 0;
    bool inSweep = false;
    if (outermost) {
        std::shared_ptr<KTAnimation> owner = animation_.lock();
        const std::uint64_t sweep = owner ? owner->expressionSweep() : 0;
        inSweep = sweep % 2 == 1;
        if (inSweep && !takeTurnInSweep(sweep)) return false;
        if (expression.isDisabled()) return false;
        const double left = inSweep ? orNone(budgetSetting()) - frameSpent_ : orNone(0);
        if (!(left > 0)) {
            if (!budgetEndedAt_) budgetEndedAt_ = sweepTurn_ - 1;
            return false;
        }
        if (inSweep) ranInSweep_ = true;
        own = orNone(expression.runs() == 0 ? preparationSetting() : limitSetting());
        limitedByBudget_ = left < own;
        ranUnder = std::min(own, left);
        limitGroup(group, ranUnder);
        stopCharged = false;
        started = platform::ScriptGroup::threadTime();
    } else if (expression.isDisabled() || !group.mayRunScript()) {
        // Nothing runs after a stop, nested evaluations included.
        return false;
    }
    bool taken = false;
    // When the script itself began, after its correction and compilation: a preparation's allowance is for those.
    std::optional<ThreadTime> scriptStarted;
    // One entry for the whole evaluation: the correction, the bindings, the run and the reading of its result
    // all answer to the deadline it starts.
    context_->run([&] {
        EvaluationScope scope(*this, expression.shared_from_this(), property, layer);
        expression.willEvaluate();
        expression.didBeginRun();
        bindCurrentValuesForExpression(&expression);
        const KTExpressionCorrection& corrected = expression.correctedExpression(mode());
        ScriptValue result;
        if (corrected.valid) {
            const ScriptValue& function = compiledFunction(expression, corrected);
            if (outermost && !function.isEmpty()) scriptStarted = platform::ScriptGroup::threadTime();
            result = function.isEmpty() ? context_->evaluate(corrected.expressionForMode(mode())) : function.call({});
            if (!result.isEmpty() && useProxies_) {
                ScriptValue value = result.property("value");
                if (!value.isEmpty() && !value.isUndefined()) result = value;
            } else if (!result.isEmpty() && context_->isContinuation(result)) {
                result = context_->invokeNative(result, {ScriptValue(), ScriptValue()});
            }
        }
        if (!result.isEmpty() && !group.stopped()) taken = take(result);
        expression.didEvaluate();
    });
    // The run's own time decides, not only the engine's stop: a native call (a regular expression's
    // backtracking, a compilation) runs on past the deadline and the script may end before the engine looks.
    // That time is the main thread's processor time and its waits on the collector's threads: collections
    // count against the limit and the budget like the script's own work.
    const ThreadTime ended = outermost ? platform::ScriptGroup::threadTime() : ThreadTime();
    const double took = ended.total() - started.total();
    const double waited = ended.waiting - started.waiting;
    // A script that alone ran longer than a frame's budget would do so on every later run: a preparation's
    // longer allowance does not cover it. Its waits are the machine's (they are judged for the whole
    // animation, below): a single long collection does not switch off whichever expression it fell in.
    const bool scriptPastBudget = scriptStarted && ended.processor - scriptStarted->processor > orNone(budgetSetting());
    if (!group.stopped() && !(took > ranUnder) && !scriptPastBudget) {
        expression.noteRunInTime();
    } else {
        taken = false;
        if (!stopCharged) {
            stopCharged = true;
            // Past its own limit it is the expression's doing, whatever was left of the budget.
            if (limitedByBudget_ && !(took > own) && !scriptPastBudget) {
                if (inSweep && !budgetEndedAt_) budgetEndedAt_ = sweepTurn_ - 1;
            } else {
                expression.noteOverrun();
            }
            // A run longer than a frame's budget would take that long again on a later frame: off at once (a
            // preparation, once past its own longer allowance).
            const double most = std::max(orNone(budgetSetting()), own);
            if (took - waited > most || scriptPastBudget) {
                expression.disable();
                platform::log("Expression of \"%s\" ran past the time limit for %.2f s in one run, longer than a "
                              "frame's budget, and is switched off.", property ? property->getName().c_str() : "",
                              took);
            } else if (expression.overrunsTooOften()) {
                expression.disable();
                platform::log("Expression of \"%s\" ran past the time limit in %d of its last %d runs and is "
                              "switched off.", property ? property->getName().c_str() : "",
                              expression.recentOverruns(), KTExpression::kRecentRuns);
            }
        }
    }
    if (inSweep) {
        frameSpent_ += took;
        machineWait_ += waited;
    }
    return taken;
}

// What the process holds beyond the script heap (the characters of strings laid out in one piece, the engine's
// working memory) is charged by the resident growth while the animation's expressions run: the growth across
// each sweep is added, and what the process gives back between two sweeps (the allocator returns freed pages on
// a timer of its own) is taken off, never below nothing. Other threads allocate and free in both spans; in a
// process whose size holds steady over a long play what they add and give back evens out, so a healthy
// animation's charge does not creep up. The heap grows the process too, and the engine keeps garbage and
// working memory beside it (1.5 to 1.7 times the heap at the bound): the charge is held against
// kResidentAllowance times the bound, so that it catches what lies outside the heap and never counts the heap
// twice.
void KTExpressionInterface::chargeResidentGrowth(double resident) {
    if (!sweepStartResident_) return;
    if (sweepEndResident_) residentCharge_ += std::min(0.0, *sweepStartResident_ - *sweepEndResident_);
    residentCharge_ = std::max(0.0, residentCharge_ + resident - *sweepStartResident_);
    sweepStartResident_.reset();
    sweepEndResident_ = resident;
}

bool KTExpressionInterface::isSwitchedOff() const { return worker_ ? worker_->animationSwitchedOff() : switchedOff_; }

void KTExpressionInterface::didFinishSweep() {
    if (worker_) return worker_->didFinishSweep();
    // The frame after a switch-off runs no expressions: the old machine goes then, with all it held.
    retired_.reset();
    if (switchedOff_) return;
    const platform::ScriptGroup::ThreadTime started = platform::ScriptGroup::threadTime();
    checkMemory();
    if (switchedOff_) return;
    // The look at the memory is the machine's wait too (a collection, or a walk over the heap's objects): it
    // is the frame's, after its runs.
    const double check = platform::ScriptGroup::threadTime().total() - started.total();
    const bool ran = std::exchange(ranInSweep_, false);
    if (ran) frameSpent_ += check;
    const double waited = std::exchange(machineWait_, 0.0) + check;
    // A frame in which nothing ran and nothing was looked at counts for neither, as a run cut short does.
    if (!ran && !(check > kLeastLook)) return;
    // The collector's work grows with what the scripts hold: a machine that makes frames wait past the budget
    // would go on doing so. It is judged as an expression's runs are.
    if (waited > orNone(budgetSetting()))
        machineOverruns_.noteOverrun();
    else
        machineOverruns_.noteInTime();
    if (machineOverruns_.tooOften()) {
        platform::log("The expressions of an animation made a frame wait %.2f s on their script machine's collector, "
                      "past the frame budget of %.2f s, in %d of their last %d frames: all of them are switched off.",
                      waited, budgetSetting(), machineOverruns_.recent(), KTExpressionOverruns::kRecentRuns);
        retire();
    }
}

void KTExpressionInterface::checkMemory() {
    if (!(memoryBound_ > 0)) return;
    const double ended = static_cast<double>(platform::ProcessMemory::residentBytes());
    double resident = ended;
    chargeResidentGrowth(ended);
    const double allowed = kResidentAllowance * memoryBound_;
    if (residentCharge_ > allowed) {
        // Garbage and freed pages first: what the process gives back then is not held.
        const double heap = platform::ScriptMemoryBound::measure(*context_);
        platform::ScriptGroup::releaseFreedMemory();
        const double after = static_cast<double>(platform::ProcessMemory::residentBytes());
        residentCharge_ = std::max(0.0, residentCharge_ - std::max(0.0, ended - after));
        sweepEndResident_ = after;
        collectionsAtCheck_ = context_->group().collections();
        residentAtCheck_ = after;
        const double held = heap + static_cast<double>(evalCache_.bytes());
        if (held > memoryBound_ || residentCharge_ > allowed) return switchOff(std::max(held, residentCharge_));
        resident = after;
    }
    // Reading the heap's size walks all its objects (milliseconds for a large file), and the size it gives
    // is fresh only after a collection, which the engine runs as it allocates. So: read it after the
    // engine's collections; collect first when the process has grown by a step since the last look; and
    // collect when the size read, garbage included, passes the bound.
    platform::ScriptGroup& group = context_->group();
    const bool grew = resident >= residentAtCheck_ + kResidentStep;
    if (group.collections() == collectionsAtCheck_ && !grew) return;
    residentAtCheck_ = resident;
    // The corrections kept for `eval` texts are the scripts' too.
    const double cached = static_cast<double>(evalCache_.bytes());
    double held = cached + (grew ? platform::ScriptMemoryBound::measure(*context_)
                                 : platform::ScriptMemoryBound::heapBytes(*context_));
    if (!grew && held > memoryBound_) held = cached + platform::ScriptMemoryBound::measure(*context_);
    collectionsAtCheck_ = group.collections();
    if (held > memoryBound_) switchOff(held);
}

void KTExpressionInterface::switchOff(double heldBytes) {
    platform::log("The expressions of an animation hold %.0f MB of script memory, past the bound of %.0f MB: all "
                  "of them are switched off.", heldBytes / 1048576.0, memoryBound_ / 1048576.0);
    retire();
}

void KTExpressionInterface::retire() {
    switchedOff_ = true;
    // What was kept for the scripts goes now; its pages go back with the old machine's.
    evalCache_.clear();
    // Every value of the old machine lets go of it; it goes at the end of the next sweep (tearing a full heap
    // down takes a good part of a frame) and an empty one stands in.
    compiled_.clear();
    propertyParseBlock_ = layerParseBlock_ = keyParseBlock_ = keyBlock_ = propertyGroupBlock_ = ScriptValue();
    interfaceObject_ = createPropertyProxy_ = createKeyProxy_ = corrector_ = filterSource_ = ScriptValue();
    correctorContext_.reset();
    retired_ = std::exchange(context_, platform::ScriptContext::create());
}

std::optional<KTObject> KTExpressionInterface::evaluateExpressionForModel(KTExpression& expression,
                                                                          KNProperty* property,
                                                                          KNLayerInformation* layer) {
    if (worker_) {
        const std::shared_ptr<KTAnimation> animation = animation_.lock();
        return worker_->evaluate(property, animation ? animation->time() : 0);
    }
    std::optional<KTObject> object;
    bool unfit = false;
    const bool ran = evaluate(expression, property, layer, [&](const ScriptValue& result) {
        object = KTExpressionResult::take(result, property);
        unfit = !object;
        return true;
    });
    if (ran && unfit) KTExpressionResult::noteUnfit(expression, property);
    return ran ? object : std::nullopt;
}

// A one-expression text compiled once into a function; empty for other texts.
const platform::ScriptValue& KTExpressionInterface::compiledFunction(KTExpression& expression,
                                                                     const KTExpressionCorrection& corrected) {
    static const ScriptValue none;
    const std::string& source = corrected.functionForMode(mode());
    if (source.empty()) return none;
    Compiled& entry = compiled_[&expression];
    if (entry.owner.lock().get() != &expression || entry.source != source) {
        entry.owner = expression.weak_from_this();
        entry.source = source;
        entry.function = context_->evaluate(source);
        if (!entry.function.isFunction()) entry.function = ScriptValue();
    }
    return entry.function;
}

// --- handles ---

platform::ScriptValue KTExpressionInterface::referenceValue(KNPropertyGroup* group) {
    return context_->makeOpaque(KTExpressionReference::expressionReferenceForPropertyGroup(group));
}

platform::ScriptValue KTExpressionInterface::referenceValue(KNKeyFrame* key) {
    return context_->makeOpaque(KTExpressionReference::expressionReferenceForKeyFrame(key));
}

std::shared_ptr<KTExpressionReference> KTExpressionInterface::referenceFrom(const ScriptValue& value) const {
    return context_->opaque<KTExpressionReference>(value);
}

void KTExpressionInterface::setParentReference(const ScriptValue& reference) {
    ScriptValue target = interfaceObject_;
    if (target.isEmpty()) {
        target = context_->globalObject().property("KTInterface");
        if (!target.isObject()) return;
    }
    target.setProperty("parentReference", reference);
}

platform::ScriptValue KTExpressionInterface::createPropertyProxy() {
    return createPropertyProxy_.call(interfaceObject_, {});
}

platform::ScriptValue KTExpressionInterface::createKeyProxy() { return createKeyProxy_.call(interfaceObject_, {}); }

platform::ScriptValue KTExpressionInterface::handleOnGroup(KNPropertyGroup* group) {
    if (useProxies_) {
        setParentReference(referenceValue(group));
        return createPropertyProxy();
    }
    return continuation(Lookup::Property, KTExpressionReference::expressionReferenceForPropertyGroup(group));
}

platform::ScriptValue KTExpressionInterface::handleOnKey(KNKeyFrame* key) {
    if (useProxies_) {
        setParentReference(referenceValue(key));
        return createKeyProxy();
    }
    return continuation(Lookup::KeyMember, KTExpressionReference::expressionReferenceForKeyFrame(key));
}

const platform::ScriptValue& KTExpressionInterface::lookup(Lookup which) const {
    switch (which) {
        case Lookup::Property: return propertyParseBlock_;
        case Lookup::Layer: return layerParseBlock_;
        case Lookup::KeyNumber: return keyParseBlock_;
        case Lookup::KeyMember: return keyBlock_;
        case Lookup::PropertyGroup: return propertyGroupBlock_;
    }
    return propertyParseBlock_;
}

platform::ScriptValue KTExpressionInterface::callLookup(Lookup which, const ScriptValue& a, const ScriptValue& b,
                                                        const ScriptValue& reference) {
    return context_->invokeNative(lookup(which), {a, b, reference});
}

platform::ScriptValue KTExpressionInterface::continuation(Lookup which,
                                                          std::shared_ptr<KTExpressionReference> reference) {
    return context_->makeContinuation("continuation", [which, reference](platform::ScriptCall& call) {
        const std::shared_ptr<KTExpressionInterface>& running = currentInterface();
        if (!running) return ScriptValue();
        ScriptValue wrapped = running->context()->makeOpaque(reference);
        return running->callLookup(which, call.argument(0), call.argument(1), wrapped);
    });
}
