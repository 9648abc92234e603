#include "platform/script/ScriptContext.h"

#include <exception>
#include <utility>

#include "platform/foundation/Assert.h"
#include "platform/script/ScriptGuard.h"
#include "platform/script/ScriptString.h"

// Exported by the engine library but absent from its installed headers (the build checks that it links).
extern "C" JS_EXPORT void JSGlobalContextSetIncludesNativeCallStackWhenReportingExceptions(JSGlobalContextRef context,
                                                                                          bool includes);

namespace platform {

namespace {

struct NativeFunctionData {
    std::weak_ptr<ScriptContext> context;
    NativeFunction function;
};

struct OpaqueData {
    const void* tag;
    std::shared_ptr<void> data;
};

JSValueRef stopValue(JSContextRef ctx, ScriptContext& context) {
    if (context.stopException()) return context.stopException();
    ScriptString text(ScriptContext::kTimeLimitExceeded);
    JSValueRef message = JSValueMakeString(ctx, text.ref());
    return JSObjectMakeError(ctx, 1, &message, nullptr);
}

JSValueRef callNative(JSContextRef ctx, JSObjectRef function, JSObjectRef thisObject, size_t argumentCount,
                      const JSValueRef arguments[], JSValueRef* exception) {
    auto* data = static_cast<NativeFunctionData*>(JSObjectGetPrivate(function));
    std::shared_ptr<ScriptContext> context = data ? data->context.lock() : nullptr;
    if (!context) return JSValueMakeUndefined(ctx);
    // After a stop natives do not run, and the script unwinds: the engine's own stop is thrown on, or one of
    // ours when the clock saw the deadline first. The engine may not stop a script itself once a native has
    // entered it again, so a native's answer must not let a loop go on.
    if (!context->group().mayRunScript()) {
        *exception = stopValue(ctx, *context);
        return JSValueMakeUndefined(ctx);
    }
    ScriptCall call;
    call.context = context.get();
    call.thisObject = thisObject ? context->wrap(thisObject) : context->makeUndefined();
    call.arguments.reserve(argumentCount);
    for (size_t i = 0; i < argumentCount; ++i) call.arguments.push_back(context->wrap(arguments[i]));
    ScriptValue result;
    // A C++ exception must not unwind through the engine's frames: it becomes a script exception.
    try {
        result = data->function(call);
    } catch (const std::exception& e) {
        call.exception = e.what();
    } catch (...) {
        call.exception = "Native function failed.";
    }
    // A stop inside a script that this native ran goes on unwinding the caller's frames.
    if (context->group().stopped()) {
        *exception = stopValue(ctx, *context);
        return JSValueMakeUndefined(ctx);
    }
    if (call.exception) {
        ScriptString text(*call.exception);
        JSValueRef message = JSValueMakeString(ctx, text.ref());
        *exception = JSObjectMakeError(ctx, 1, &message, nullptr);
        return JSValueMakeUndefined(ctx);
    }
    if (result.isEmpty()) return JSValueMakeUndefined(ctx);
    PF_ASSERT_MSG(result.context() == context, "A native function returned a value of another script context.");
    // The result stays alive after its wrapper unprotects it: the engine collects only when it allocates,
    // and it holds the returned value before it does.
    return result.ref();
}

void finalizeNative(JSObjectRef object) { delete static_cast<NativeFunctionData*>(JSObjectGetPrivate(object)); }
void finalizeOpaque(JSObjectRef object) { delete static_cast<OpaqueData*>(JSObjectGetPrivate(object)); }

JSClassRef makeNativeClass(const char* name) {
    JSClassDefinition definition = kJSClassDefinitionEmpty;
    definition.className = name;
    definition.attributes = kJSClassAttributeNoAutomaticPrototype;
    definition.callAsFunction = callNative;
    definition.finalize = finalizeNative;
    return JSClassCreate(&definition);
}

JSClassRef nativeFunctionClass() {
    static const JSClassRef cls = makeNativeClass("NativeFunction");
    return cls;
}

JSClassRef continuationClass() {
    static const JSClassRef cls = makeNativeClass("NativeContinuation");
    return cls;
}

JSClassRef opaqueClass() {
    static const JSClassRef cls = [] {
        JSClassDefinition definition = kJSClassDefinitionEmpty;
        definition.className = "Opaque";
        definition.finalize = finalizeOpaque;
        return JSClassCreate(&definition);
    }();
    return cls;
}

JSValueRef unusedFunction(JSContextRef ctx, JSObjectRef, JSObjectRef, size_t, const JSValueRef[], JSValueRef*) {
    return JSValueMakeUndefined(ctx);
}

JSClassRef runnerClass(JSObjectCallAsFunctionCallback call) {
    static const JSClassRef cls = [call] {
        JSClassDefinition definition = kJSClassDefinitionEmpty;
        definition.className = "Run";
        definition.callAsFunction = call;
        return JSClassCreate(&definition);
    }();
    return cls;
}

}  // namespace

ScriptValue ScriptCall::argument(size_t i) const {
    if (i < arguments.size()) return arguments[i];
    return context ? context->makeUndefined() : ScriptValue();
}

std::shared_ptr<ScriptContext> ScriptContext::create(std::shared_ptr<ScriptGroup> group) {
    if (!group) group = ScriptGroup::create();
    return std::shared_ptr<ScriptContext>(new ScriptContext(std::move(group)));
}

ScriptContext::ScriptContext(std::shared_ptr<ScriptGroup> group)
    : group_(std::move(group)), context_(JSGlobalContextCreateInGroup(group_->ref(), nullptr)) {
    // The intrinsic Function.prototype, whatever the script later does to the global "Function".
    JSObjectRef sample = JSObjectMakeFunctionWithCallback(context_, nullptr, unusedFunction);
    functionPrototype_ = JSObjectGetPrototype(context_, sample);
    JSValueProtect(context_, functionPrototype_);
    // The engine reports an exception that reaches a call of ours to its inspector, which nobody attaches;
    // the few that still come (a named script's, a stack overflow at a guard's own entry) are reported
    // without looking the native stack up symbol by symbol, which takes milliseconds each.
    JSGlobalContextSetInspectable(context_, false);
    JSGlobalContextSetIncludesNativeCallStackWhenReportingExceptions(context_, false);
    runner_ = JSObjectMake(context_, runnerClass(&ScriptContext::runWork), this);
    JSValueProtect(context_, runner_);
    guard_ = std::make_unique<ScriptGuard>(context_);
}

ScriptContext::~ScriptContext() {
    setStopException(nullptr);
    for (const auto& [name, value] : keys_) JSValueUnprotect(context_, value);
    guard_.reset();
    JSValueUnprotect(context_, runner_);
    JSValueUnprotect(context_, functionPrototype_);
    JSGlobalContextRelease(context_);
}

void ScriptContext::run(const std::function<void()>& work) {
    if (group_->depth() > 0) {
        ScriptGroup::Entry nested(*group_);
        work();
        return;
    }
    std::exception_ptr failure;
    {
        ScriptGroup::Entry entry(*group_);
        setStopException(nullptr);
        // Called through the engine, so that every call the work makes is part of one engine entry, for which
        // the engine measures one time.
        const std::function<void()> guarded = [this, &work, &failure] {
            // Microtasks the work queues wait for its end and run then, inside the engine's entry and so
            // within the run's deadline.
            ScriptGroup::HeldWork held(*group_);
            try {
                work();
            } catch (...) {
                failure = std::current_exception();
            }
        };
        const std::function<void()>* outer = std::exchange(work_, &guarded);
        JSObjectCallAsFunction(context_, runner_, nullptr, 0, nullptr, nullptr);
        work_ = outer;
    }
    // Outside the entry, so that its stop does not stop these calls too.
    if (group_->stopped()) clearPendingStop();
    if (failure) std::rethrow_exception(failure);
}

JSValueRef ScriptContext::runWork(JSContextRef ctx, JSObjectRef function, JSObjectRef, size_t, const JSValueRef[],
                                  JSValueRef*) {
    auto* self = static_cast<ScriptContext*>(JSObjectGetPrivate(function));
    if (self && self->work_) (*self->work_)();
    return JSValueMakeUndefined(ctx);
}

JSValueRef ScriptContext::key(const std::string& name) {
    auto found = keys_.find(name);
    if (found != keys_.end()) return found->second;
    // Scripts may make names without end: the kept ones start over past a few hundred.
    if (keys_.size() >= 512) {
        for (const auto& [kept, value] : keys_) JSValueUnprotect(context_, value);
        keys_.clear();
    }
    ScriptString text(name);
    JSValueRef value = JSValueMakeString(context_, text.ref());
    JSValueProtect(context_, value);
    keys_.emplace(name, value);
    return value;
}

void ScriptContext::clearPendingStop() {
    // A stop that reached the engine inside a nested call can stay behind for the next call into the engine,
    // which it fails: calls of our own take it.
    ScriptString nothing("0");
    for (int tries = 0; tries < 3; ++tries) {
        JSValueRef thrown = nullptr;
        if (JSEvaluateScript(context_, nothing.ref(), nullptr, nullptr, 1, &thrown)) return;
    }
}

JSValueRef ScriptContext::primitive(JSValueRef object, bool preferString) {
    JSValueRef result = nullptr;
    enter([&] {
        JSValueRef thrown = nullptr;
        result = guard_->primitive(JSValueToObject(context_, object, nullptr), preferString, &thrown);
        if (!result) noteFailure(thrown);
    });
    return result;
}

bool ScriptContext::pastBound(JSValueRef value) {
    if (conversionBound_ == 0 || !JSValueIsString(context_, value)) return false;
    // A string object's length is its own, read without flattening the string.
    JSObjectRef wrapper = JSValueToObject(context_, value, nullptr);
    static const ScriptString length("length");
    const double units =
        wrapper ? JSValueToNumber(context_, JSObjectGetProperty(context_, wrapper, length.ref(), nullptr), nullptr) : 0;
    return units > static_cast<double>(conversionBound_);
}

void ScriptContext::setStopException(JSValueRef exception) {
    if (exception) JSValueProtect(context_, exception);
    if (stopException_) JSValueUnprotect(context_, stopException_);
    stopException_ = exception;
}

ScriptValue ScriptContext::evaluate(std::string_view script, std::string_view sourceName, std::string* exception) {
    ScriptString source(script);
    std::optional<ScriptString> name;
    if (!sourceName.empty()) name.emplace(sourceName);
    ScriptValue value;
    std::string message;
    const bool entered = enter([&] {
        JSValueRef thrown = nullptr;
        // A named script is one of the system's own and runs as a script of that name; the others run
        // through the guard (see ScriptGuard).
        JSValueRef result = name ? JSEvaluateScript(context_, source.ref(), nullptr, name->ref(), 1, &thrown)
                                 : guard_->evaluate(JSValueMakeString(context_, source.ref()), &thrown);
        if (result) {
            value = wrap(result);
            return;
        }
        noteFailure(thrown);
        if (exception) message = exceptionMessage(thrown);
    });
    if (!entered) message = refusal();
    if (value.isEmpty() && exception) *exception = message;
    return value;
}

std::string ScriptContext::refusal() const { return group_->stopped() ? kTimeLimitExceeded : kTooDeep; }

void ScriptContext::noteFailure(JSValueRef exception) {
    if (group_->stopped() && exception) setStopException(exception);
}

std::string ScriptContext::exceptionMessage(JSValueRef exception) {
    if (group_->stopped()) return kTimeLimitExceeded;
    if (!exception) return {};
    return wrap(exception).toString();
}

ScriptValue ScriptContext::wrap(JSValueRef value) { return ScriptValue(shared_from_this(), value); }

ScriptValue ScriptContext::globalObject() { return wrap(JSContextGetGlobalObject(context_)); }
ScriptValue ScriptContext::makeUndefined() { return wrap(JSValueMakeUndefined(context_)); }
ScriptValue ScriptContext::makeNull() { return wrap(JSValueMakeNull(context_)); }
ScriptValue ScriptContext::makeBoolean(bool value) { return wrap(JSValueMakeBoolean(context_, value)); }
ScriptValue ScriptContext::makeNumber(double value) { return wrap(JSValueMakeNumber(context_, value)); }

ScriptValue ScriptContext::makeString(std::string_view utf8) {
    ScriptString text(utf8);
    return wrap(JSValueMakeString(context_, text.ref()));
}

ScriptValue ScriptContext::makeObject() { return wrap(JSObjectMake(context_, nullptr, nullptr)); }

ScriptValue ScriptContext::makeArray(const std::vector<ScriptValue>& elements) {
    std::vector<JSValueRef> refs;
    refs.reserve(elements.size());
    for (const ScriptValue& element : elements) {
        PF_ASSERT_MSG(element.isEmpty() || element.context().get() == this,
                      "A value of another script context was put into an array.");
        refs.push_back(element.isEmpty() ? JSValueMakeUndefined(context_) : element.ref());
    }
    return wrap(JSObjectMakeArray(context_, refs.size(), refs.data(), nullptr));
}

ScriptValue ScriptContext::makeError(const std::string& message) {
    ScriptString text(message);
    JSValueRef argument = JSValueMakeString(context_, text.ref());
    return wrap(JSObjectMakeError(context_, 1, &argument, nullptr));
}

ScriptValue ScriptContext::makeNative(const std::string& name, NativeFunction function, JSClassRef cls) {
    auto* data = new NativeFunctionData{weak_from_this(), std::move(function)};
    JSObjectRef object = JSObjectMake(context_, cls, data);
    // The name first: once Function.prototype is the prototype, its read-only "name" refuses the assignment.
    ScriptString nameKey("name");
    ScriptString nameText(name);
    JSObjectSetProperty(context_, object, nameKey.ref(), JSValueMakeString(context_, nameText.ref()),
                        kJSPropertyAttributeReadOnly | kJSPropertyAttributeDontEnum, nullptr);
    JSObjectSetPrototype(context_, object, functionPrototype_);
    return wrap(object);
}

ScriptValue ScriptContext::makeFunction(const std::string& name, NativeFunction function) {
    return makeNative(name, std::move(function), nativeFunctionClass());
}

ScriptValue ScriptContext::makeContinuation(const std::string& name, NativeFunction function) {
    return makeNative(name, std::move(function), continuationClass());
}

bool ScriptContext::isContinuation(const ScriptValue& value) const {
    return !value.isEmpty() && JSValueIsObjectOfClass(context_, value.ref(), continuationClass());
}

bool ScriptContext::isNativeFunction(const ScriptValue& value) const {
    return !value.isEmpty() && (JSValueIsObjectOfClass(context_, value.ref(), continuationClass()) ||
                                JSValueIsObjectOfClass(context_, value.ref(), nativeFunctionClass()));
}

ScriptValue ScriptContext::invokeNative(const ScriptValue& function, std::vector<ScriptValue> arguments) {
    if (!isNativeFunction(function) || !group_->mayRunScript()) return {};
    JSObjectRef object = JSValueToObject(context_, function.ref(), nullptr);
    auto* data = static_cast<NativeFunctionData*>(JSObjectGetPrivate(object));
    if (!data) return {};
    ScriptCall call;
    call.context = this;
    call.thisObject = makeUndefined();
    call.arguments = std::move(arguments);
    ScriptValue result = data->function(call);
    return call.exception ? ScriptValue() : result;
}

ScriptValue ScriptContext::makeOpaqueWithTag(const void* tag, std::shared_ptr<void> data) {
    return wrap(JSObjectMake(context_, opaqueClass(), new OpaqueData{tag, std::move(data)}));
}

std::shared_ptr<void> ScriptContext::opaqueWithTag(const void* tag, const ScriptValue& value) const {
    if (value.isEmpty() || !JSValueIsObjectOfClass(context_, value.ref(), opaqueClass())) return nullptr;
    JSObjectRef object = JSValueToObject(context_, value.ref(), nullptr);
    auto* data = static_cast<OpaqueData*>(JSObjectGetPrivate(object));
    return data && data->tag == tag ? data->data : nullptr;
}

}  // namespace platform
