#include "platform/script/ScriptContext.h"

#include <cmath>
#include <exception>

#include "platform/foundation/Assert.h"
#include "platform/script/ScriptString.h"

// Exported by the engine library but absent from its installed headers.
extern "C" {
typedef bool (*JSShouldTerminateCallback)(JSContextRef context, void* userData);
JS_EXPORT void JSContextGroupSetExecutionTimeLimit(JSContextGroupRef group, double limit,
                                                   JSShouldTerminateCallback callback, void* userData);
JS_EXPORT void JSContextGroupClearExecutionTimeLimit(JSContextGroupRef group);
}

namespace platform {

namespace {

struct NativeFunctionData {
    std::weak_ptr<ScriptContext> context;
    NativeFunction function;
};

JSValueRef callNative(JSContextRef ctx, JSObjectRef function, JSObjectRef thisObject, size_t argumentCount,
                      const JSValueRef arguments[], JSValueRef* exception) {
    auto* data = static_cast<NativeFunctionData*>(JSObjectGetPrivate(function));
    std::shared_ptr<ScriptContext> context = data ? data->context.lock() : nullptr;
    if (!context) return JSValueMakeUndefined(ctx);
    ScriptCall call;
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

JSClassRef nativeFunctionClass() {
    static const JSClassRef cls = [] {
        JSClassDefinition definition = kJSClassDefinitionEmpty;
        definition.className = "NativeFunction";
        definition.attributes = kJSClassAttributeNoAutomaticPrototype;
        definition.callAsFunction = callNative;
        definition.finalize = finalizeNative;
        return JSClassCreate(&definition);
    }();
    return cls;
}

JSValueRef unusedFunction(JSContextRef ctx, JSObjectRef, JSObjectRef, size_t, const JSValueRef[], JSValueRef*) {
    return JSValueMakeUndefined(ctx);
}

}  // namespace

std::shared_ptr<ScriptContext> ScriptContext::create() { return std::shared_ptr<ScriptContext>(new ScriptContext()); }

ScriptContext::ScriptContext()
    : group_(JSContextGroupCreate()), context_(JSGlobalContextCreateInGroup(group_, nullptr)) {
    // The intrinsic Function.prototype, whatever the script later does to the global "Function".
    JSObjectRef sample = JSObjectMakeFunctionWithCallback(context_, nullptr, unusedFunction);
    functionPrototype_ = JSObjectGetPrototype(context_, sample);
    JSValueProtect(context_, functionPrototype_);
}

ScriptContext::~ScriptContext() {
    JSValueUnprotect(context_, functionPrototype_);
    JSGlobalContextRelease(context_);
    JSContextGroupRelease(group_);
}

ScriptContext::Entry::Entry(ScriptContext& context) : context_(context) {
    if (context_.depth_++ == 0) context_.stopped_ = false;
}

ScriptContext::Entry::~Entry() { --context_.depth_; }

bool ScriptContext::shouldTerminate(JSContextRef, void* self) {
    static_cast<ScriptContext*>(self)->stopped_ = true;
    return true;
}

ScriptValue ScriptContext::evaluate(std::string_view script, std::string_view sourceName, std::string* exception) {
    ScriptString source(script);
    std::optional<ScriptString> name;
    if (!sourceName.empty()) name.emplace(sourceName);
    Entry entry(*this);
    JSValueRef thrown = nullptr;
    JSValueRef result = JSEvaluateScript(context_, source.ref(), nullptr, name ? name->ref() : nullptr, 1, &thrown);
    if (!result) {
        if (exception) *exception = exceptionMessage(thrown);
        return {};
    }
    return wrap(result);
}

std::string ScriptContext::exceptionMessage(JSValueRef exception) {
    if (stopped_) return kTimeLimitExceeded;
    if (!exception) return {};
    JSStringRef text = JSValueToStringCopy(context_, exception, nullptr);
    std::string message = ScriptString::toUTF8(text);
    if (text) JSStringRelease(text);
    return message;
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

ScriptValue ScriptContext::makeFunction(const std::string& name, NativeFunction function) {
    auto* data = new NativeFunctionData{weak_from_this(), std::move(function)};
    JSObjectRef object = JSObjectMake(context_, nativeFunctionClass(), data);
    // The name first: once Function.prototype is the prototype, its read-only "name" refuses the assignment.
    ScriptString nameKey("name");
    ScriptString nameText(name);
    JSObjectSetProperty(context_, object, nameKey.ref(), JSValueMakeString(context_, nameText.ref()),
                        kJSPropertyAttributeReadOnly | kJSPropertyAttributeDontEnum, nullptr);
    JSObjectSetPrototype(context_, object, functionPrototype_);
    return wrap(object);
}

void ScriptContext::setExecutionTimeLimit(double seconds) {
    if (!(seconds > 0) || !std::isfinite(seconds)) {
        clearExecutionTimeLimit();
        return;
    }
    JSContextGroupSetExecutionTimeLimit(group_, seconds, &ScriptContext::shouldTerminate, this);
    timeLimit_ = seconds;
}

void ScriptContext::clearExecutionTimeLimit() {
    JSContextGroupClearExecutionTimeLimit(group_);
    timeLimit_.reset();
}

}  // namespace platform
