// What the worker gives up: before it reads a document, where the kernel has a system-call filter, the
// network, starting processes and opening files for writing; once its script engine has reserved its address
// space, growth of its data segment past its limit (the host watches its resident memory as well).
#pragma once

class KTExpressionWorkerSandbox {
public:
    // Bounds the data segment to what it holds now plus `bytes`; false when not set (0 bytes, or a
    // sanitizer build whose shadow memory counts as data).
    static bool limitMemory(double bytes);
    // Installs the filter; false when the kernel refuses it (the worker then runs without one).
    static bool restrictSystemCalls();
};
