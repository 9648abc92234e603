// Nibs: view builders registered by name. A controller whose nibName() names a registered nib gets its view
// from the builder, which also connects the controller's outlets and actions. An unknown nib name is
// logged and the controller gets a plain view. Main thread only.
#pragma once

#include <functional>
#include <memory>
#include <string>

namespace platform {

class View;
class ViewController;

class Nib {
public:
    using Builder = std::function<std::shared_ptr<View>(ViewController& owner)>;

    static void registerNib(const std::string& name, Builder builder);
    static bool exists(const std::string& name);
    // The builder's view, or null (logged) when no nib has that name.
    static std::shared_ptr<View> instantiate(const std::string& name, ViewController& owner);
    // Tests, between cases.
    static void resetAll();
};

}  // namespace platform
