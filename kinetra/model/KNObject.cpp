/*
 * Defines the virtual destructor that destroys model objects through base pointers.
 */
#include "kinetra/model/KNObject.h"

KNObject::~KNObject() = default;
