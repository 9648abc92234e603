// The expression scripts that every expression context loads, by name, compiled into the library at build
// time. Tests may put other sources in their place.
#pragma once

#include <functional>
#include <optional>
#include <string>
#include <vector>

class KTExpressionScripts {
public:
    struct Source {
        std::string name;
        std::vector<const char*> pieces;
    };
    using Loader = std::function<std::optional<std::string>(const std::string& name)>;

    // The script's text; none for a name that is not there.
    static std::optional<std::string> scriptNamed(const std::string& name);
    // Replaces where scripts come from (none restores the built-in ones).
    static void setLoader(Loader loader);

private:
    static const std::vector<Source>& embedded();
};
