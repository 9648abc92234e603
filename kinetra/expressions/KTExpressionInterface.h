// The expression engine of one animation: one script context holding the expression scripts, the native
// bridge to the animation's model and the tool's standard functions, in which it evaluates one property's
// expression at a time.
//
// Rules:
// - Proxy mode (the engine has `Proxy`, the normal case) or call mode (forced), fixed at creation.
// - currentInterface() names the interface whose evaluation is running; natives find the current
//   property, layer, expression and callbacks through it. Every evaluation restores the slot and the
//   current values it found, on every path, and rebinds the outer expression's globals when nested.
// - Each animation's scripts run on a machine (context group) of their own, which goes with the interface:
//   the memory they held is given back then, at once. WebAssembly is off.
// - Memory: what the scripts of the animation hold is measured after each sweep (didFinishSweep): the heap,
//   and the corrections kept for their `eval` texts (evalCache(): the least recently used are dropped past
//   an eighth of the bound, at most kMostEvalCacheBytes). Past memoryBound() the garbage is collected, and
//   when it is still past, all the animation's expressions are switched off for good (their properties keep
//   their keyed values, one log line); the eval cache is emptied then and the script machine is released
//   with all it held at the end of the next sweep. Single requests past the bound (typed arrays, buffers,
//   long strings made from a size) are refused in the script at once.
// - Weak collections (WeakMap, WeakSet, WeakRef, FinalizationRegistry) are not among the scripts' globals:
//   the collector's work on chains of weak entries grows far faster than they do.
// - Built-in calls handed more than callSizeLimit() elements or characters throw in the script: the time
//   limit cannot stop a native call in progress. Natives take no longer strings (ScriptContext's conversion
//   bound).
// - An outermost evaluation is one entry of the script machine (ScriptContext::run) with one deadline:
//   timeLimit() for a run, preparationTimeLimit() while the expression has never run (its correction,
//   compilation and first run), in the main thread's time (ScriptGroup::threadTime: its processor time and
//   its waits on the collector's threads, not the time a busy machine keeps it from a processor). The
//   bindings of its names, the correction, the run, nested evaluations and the reading of the result
//   (evaluateExpressionForModel) all count; after the deadline no script runs and nested evaluations do
//   not start. A stopped one gives nothing, unwinds every nested evaluation and leaves the context usable;
//   what it queued (promise jobs) is dropped. An expression stopped at its own limit too often
//   (KTExpression::overrunsTooOften) is switched off for good with one log line; one that ran longer than a
//   frame's budget, its waits on the collector left out, at once.
// - Frames: the evaluations of one expression sweep of the animation share frameBudget() of that time (so
//   collections inside runs count against it); the memory check after a sweep, a collection or a walk over
//   the heap, is that frame's time too. The collector's part, the main thread's waits in the sweep's runs
//   and the memory check, is the machine's: a frame it made wait past the whole budget is an overrun of the
//   machine, and when that happens as often as an expression may overrun (KTExpressionOverruns::tooOften:
//   twice in a row, or in 4 of the last 8 frames in which something ran or was looked at), all the
//   animation's expressions are switched off for good as for the memory bound (one log line). The
//   collector's work grows with what the scripts hold: such a machine would go on making frames wait. Past
//   the budget, the sweep's remaining outermost
//   evaluations give nothing (their properties keep their values); a run cut short by the budget alone is
//   not held against its expression. The next sweep starts with the evaluation the budget stopped at (the
//   ones before it give nothing in that sweep), so every expression runs within a bounded number of sweeps
//   whatever the others take. Evaluations outside a sweep have only their own limits.
// - A result for a property is read no further than the property can hold it (KTExpressionResult); one
//   that is not finite, too large, or has a number of components the property cannot take, is a failed
//   run: the property keeps its value, one log line per expression.
// - Scripts reach nothing of the host: the built-ins, a no-op console.log, the natives and the scripts'
//   own globals. Script errors are dropped; the evaluation then gives `undefined`.
// - Main thread only.
#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <unordered_map>

#include "kinetra/expressions/KTExpression.h"
#include "kinetra/expressions/KTExpressionEngine.h"
#include "kinetra/expressions/KTExpressionEvalCache.h"
#include "kinetra/expressions/KTExpressionOverruns.h"
#include "platform/script/ScriptContext.h"

class KNKeyFrame;
class KNPropertyGroup;
class KTAnimation;
class KTExpressionReference;
class KTExpressionWorkerClient;

class KTExpressionInterface : public KTExpressionEngine, public std::enable_shared_from_this<KTExpressionInterface> {
public:
    using ScriptValue = platform::ScriptValue;

    static std::shared_ptr<KTExpressionInterface> interfaceForAnimation(const std::shared_ptr<KTAnimation>& animation);
    static std::shared_ptr<KTExpressionInterface> interfaceForAnimationWithCallExpressions(
        const std::shared_ptr<KTAnimation>& animation);
    static std::shared_ptr<KTExpressionInterface> initWithAnimation(const std::shared_ptr<KTAnimation>& animation,
                                                                    bool useProxiesIfPossible);
    ~KTExpressionInterface() override;

    // The script's result for the expression (empty when the run failed or was stopped).
    ScriptValue evaluateExpression(KTExpression& expression, KNProperty* property, KNLayerInformation* layer);
    std::optional<KTObject> evaluateExpressionForModel(KTExpression& expression, KNProperty* property,
                                                       KNLayerInformation* layer) override;
    void bindCurrentValuesForExpression(KTExpression* expression);

    static const std::shared_ptr<KTExpressionInterface>& currentInterface();
    static void setCurrentInterface(std::shared_ptr<KTExpressionInterface> interface);

    // The limits; they apply to every interface (the memory bound to those made after it is set).
    // Seconds one run may take (0.1 unless set).
    static double timeLimit();
    static void setTimeLimit(double seconds);
    // Seconds for an expression's correction, compilation and first run (1 unless set).
    static double preparationTimeLimit();
    static void setPreparationTimeLimit(double seconds);
    // Seconds all expressions of an animation may take in one frame (0.5 unless set).
    static double frameBudget();
    static void setFrameBudget(double seconds);
    // Bytes the scripts of one animation may hold in typed arrays, buffers and long strings (256 MB unless
    // set; 0: unbounded).
    static double memoryBound();
    static void setMemoryBound(double bytes);
    // Elements or characters one built-in call may be handed (1,048,576 unless set; 0: unbounded); for
    // interfaces made after it is set.
    static double callSizeLimit();
    static void setCallSizeLimit(double elements);

    // The end of a sweep of the animation's expressions: checks the memory the scripts hold.
    void didFinishSweep();
    // The scripts passed the memory bound (here or in the worker): no expression of the animation runs any more.
    bool isSwitchedOff() const;

    // The worker that runs the animation's expressions for the model; null when they run here.
    KTExpressionWorkerClient* worker() const { return worker_.get(); }

    // Seconds spent in the animation's latest expression sweep (threadTime: processor time and the waits on
    // the collector), the memory check after it included.
    double frameSpent() const { return frameSpent_; }

    // The corrections of the texts the animation's scripts hand to `eval`.
    KTExpressionEvalCache& evalCache() { return evalCache_; }
    // At most this many bytes of them are kept: an eighth of the memory bound, at most 32 MB.
    static constexpr double kMostEvalCacheBytes = 32.0 * 1048576;

    // The animation's script machine; null when its expressions run in a worker.
    const std::shared_ptr<platform::ScriptContext>& context() const { return context_; }
    bool useProxies() const { return useProxies_; }
    const char* mode() const { return useProxies_ ? "proxy" : "call"; }
    std::shared_ptr<KTAnimation> animation() const { return animation_.lock(); }
    KNProperty* currentProperty() const { return currentProperty_; }
    void setCurrentProperty(KNProperty* property) { currentProperty_ = property; }
    KNLayerInformation* currentLayer() const { return currentLayer_; }
    void setCurrentLayer(KNLayerInformation* layer) { currentLayer_ = layer; }
    const std::shared_ptr<KTExpression>& currentExpression() const { return currentExpression_; }
    void setCurrentExpression(std::shared_ptr<KTExpression> expression) { currentExpression_ = std::move(expression); }

    const ScriptValue& propertyParseBlock() const { return propertyParseBlock_; }
    const ScriptValue& layerParseBlock() const { return layerParseBlock_; }
    const ScriptValue& keyParseBlock() const { return keyParseBlock_; }
    const ScriptValue& keyBlock() const { return keyBlock_; }
    const ScriptValue& propertyGroupBlock() const { return propertyGroupBlock_; }
    void setPropertyParseBlock(ScriptValue block) { propertyParseBlock_ = std::move(block); }
    void setLayerParseBlock(ScriptValue block) { layerParseBlock_ = std::move(block); }
    void setKeyParseBlock(ScriptValue block) { keyParseBlock_ = std::move(block); }
    void setKeyBlock(ScriptValue block) { keyBlock_ = std::move(block); }
    void setPropertyGroupBlock(ScriptValue block) { propertyGroupBlock_ = std::move(block); }

    // The corrector's answer for a text in a mode ("proxy" or "call"); not valid when it fails.
    KTExpressionCorrection correct(const std::string& text, const std::string& mode);

    // --- the bridge's handles (used by the natives and the setters) ---
    // A reference to a group or a keyframe as a script value.
    ScriptValue referenceValue(KNPropertyGroup* group);
    ScriptValue referenceValue(KNKeyFrame* key);
    // The reference a script value carries; null for anything that is not a reference (or is absent).
    std::shared_ptr<KTExpressionReference> referenceFrom(const ScriptValue& value) const;
    // Sets KTInterface.parentReference (nothing without the global).
    void setParentReference(const ScriptValue& reference);
    // A handle on a group or keyframe: a proxy in proxy mode, a continuation into a lookup callback in call
    // mode.
    ScriptValue handleOnGroup(KNPropertyGroup* group);
    ScriptValue handleOnKey(KNKeyFrame* key);
    ScriptValue createPropertyProxy();
    ScriptValue createKeyProxy();
    // The five lookup callbacks, by role.
    enum class Lookup { Property, Layer, KeyNumber, KeyMember, PropertyGroup };
    const ScriptValue& lookup(Lookup which) const;
    // A continuation of (x, y) that returns the running interface's lookup(x, y, reference). It holds the
    // reference, never a script value (that would keep the context alive for ever).
    ScriptValue continuation(Lookup which, std::shared_ptr<KTExpressionReference> reference);
    // Calls a lookup callback directly, passing missing arguments on as missing.
    ScriptValue callLookup(Lookup which, const ScriptValue& a, const ScriptValue& b, const ScriptValue& reference);

    // Set-up steps, run once by the initialiser.
    void bindJSFunctions();
    void bindNativeFunctions();
    void sealRuntime();
    ScriptValue makeSourceFilter();

private:
    KTExpressionInterface() = default;
    class EvaluationScope;
    struct Compiled {
        std::weak_ptr<KTExpression> owner;
        std::string source;
        ScriptValue function;
    };
    const ScriptValue& compiledFunction(KTExpression& expression, const KTExpressionCorrection& corrected);
    // Runs the expression; `take` reads its result inside the run (true when it took it). False when the run
    // gave nothing or was stopped, whatever `take` said.
    bool evaluate(KTExpression& expression, KNProperty* property, KNLayerInformation* layer,
                  const std::function<bool(const ScriptValue&)>& take);
    // Starts the budget and the fair order of a new sweep; false when this evaluation waits for a later one.
    bool takeTurnInSweep(std::uint64_t sweep);
    void checkMemory();
    void chargeResidentGrowth(double resident);
    void switchOff(double heldBytes);
    void retire();

    std::shared_ptr<platform::ScriptContext> context_;
    std::shared_ptr<platform::ScriptContext> retired_;  // the machine of scripts switched off, until it goes
    bool useProxies_ = false;
    std::weak_ptr<KTAnimation> animation_;
    KNProperty* currentProperty_ = nullptr;
    KNLayerInformation* currentLayer_ = nullptr;
    std::shared_ptr<KTExpression> currentExpression_;
    ScriptValue propertyParseBlock_;
    ScriptValue layerParseBlock_;
    ScriptValue keyParseBlock_;
    ScriptValue keyBlock_;
    ScriptValue propertyGroupBlock_;
    ScriptValue interfaceObject_;  // KTInterface, in proxy mode
    ScriptValue createPropertyProxy_;
    ScriptValue createKeyProxy_;
    // The corrector that runs: a copy of the scripts' own in a context of its own on the same machine, so that
    // what scripts do to their built-ins cannot change what it rewrites.
    std::shared_ptr<platform::ScriptContext> correctorContext_;
    ScriptValue corrector_;
    ScriptValue filterSource_;
    std::unordered_map<const KTExpression*, Compiled> compiled_;
    double frameSpent_ = 0;
    std::uint64_t frameSweep_ = 0;  // the sweep frameSpent_ counts
    bool limitedByBudget_ = false;  // the running outermost evaluation's limit is what is left of the budget
    int sweepTurn_ = 0;             // outermost evaluations of the running sweep so far
    int sweepFirstTurn_ = 0;        // the first of them that runs
    std::optional<int> budgetEndedAt_;  // the turn at which the latest sweep's budget ran out
    bool ranInSweep_ = false;           // an outermost evaluation has run since the latest sweep's end
    bool switchedOff_ = false;
    double memoryBound_ = 0;  // the setting when the interface was made
    static constexpr double kResidentStep = 16.0 * 1048576;
    static constexpr double kResidentAllowance = 2;  // resident growth allowed per byte of the bound
    std::uint64_t collectionsAtCheck_ = 0;  // the group's collections at the latest look at the heap
    double residentAtCheck_ = 0;            // and the process's resident bytes then
    std::optional<double> sweepStartResident_;  // the process's resident bytes as the running sweep began
    std::optional<double> sweepEndResident_;    // and as the one before ended
    double residentCharge_ = 0;                 // resident growth charged to the animation's scripts
    double machineWait_ = 0;    // the waits on the collector in the running frame's runs
    KTExpressionOverruns machineOverruns_;  // the frames the machine made wait past the budget
    static constexpr double kLeastLook = 0.001;  // a look at the memory that took less did nothing much
    KTExpressionEvalCache evalCache_{static_cast<std::size_t>(kMostEvalCacheBytes)};
    std::unique_ptr<KTExpressionWorkerClient> worker_;
};
