// A property's expression: the script text and the names the script context binds before each run.
#pragma once

#include <memory>
#include <string>
#include <vector>

class KTExpression {
public:
    KTExpression() = default;

    void setExpression(std::string expression) { expression_ = std::move(expression); }
    const std::string& getExpression() const { return expression_; }
    void setPropertiesToDefine(std::vector<std::string> names) { propertiesToDefine_ = std::move(names); }
    const std::vector<std::string>& getPropertiesToDefine() const { return propertiesToDefine_; }

private:
    std::string expression_;
    std::vector<std::string> propertiesToDefine_;
};
