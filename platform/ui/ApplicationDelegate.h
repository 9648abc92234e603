// What the application tells its delegate, in the order Application.h describes. Every call is on the main
// thread; the defaults do nothing (launch returns true).
#pragma once

#include <map>
#include <string>

namespace platform {

class Application;

using LaunchOptions = std::map<std::string, std::string>;

class ApplicationDelegate {
public:
    virtual ~ApplicationDelegate() = default;

    virtual bool applicationDidFinishLaunchingWithOptions(Application& application, const LaunchOptions& options) {
        (void)application;
        (void)options;
        return true;
    }
    virtual void applicationWillResignActive(Application& application) { (void)application; }
    virtual void applicationDidEnterBackground(Application& application) { (void)application; }
    virtual void applicationWillEnterForeground(Application& application) { (void)application; }
    virtual void applicationDidBecomeActive(Application& application) { (void)application; }
    virtual void applicationDidReceiveMemoryWarning(Application& application) { (void)application; }
    virtual void applicationWillTerminate(Application& application) { (void)application; }
};

}  // namespace platform
