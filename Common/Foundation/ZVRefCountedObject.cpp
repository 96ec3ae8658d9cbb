#include "ZVRefCountedObject.h"

// Out of line so that the vtable and type information live in Bedrock.
ZVRefCountedObject::~ZVRefCountedObject() = default;
