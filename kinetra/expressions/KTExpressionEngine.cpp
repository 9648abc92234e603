/*
 * Gives the engine interface's virtual destructor its single out-of-line definition.
 */
#include "kinetra/expressions/KTExpressionEngine.h"

KTExpressionEngine::~KTExpressionEngine() = default;
