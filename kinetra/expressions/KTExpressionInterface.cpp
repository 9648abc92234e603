#include "kinetra/expressions/KTExpressionInterface.h"

KTExpressionInterface::~KTExpressionInterface() = default;
