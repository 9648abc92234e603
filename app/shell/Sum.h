// One question of the parental gate: the sum as shown ("3+7 = ") and its answer.
#pragma once

#include <string>

class Sum {
public:
    Sum() = default;
    Sum(std::string task, int result) : task_(std::move(task)), result_(result) {}

    const std::string& task() const { return task_; }
    void setTask(std::string task) { task_ = std::move(task); }
    int result() const { return result_; }
    void setResult(int result) { result_ = result; }

private:
    std::string task_;
    int result_ = 0;
};
